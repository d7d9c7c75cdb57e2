// The main window of rlk: the menu and tool bar, the widget windows in their containers, the
// work area with the journal, the start-up sequence of the program and its shutdown order.
// It owns the core object and every widget window.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rlk/main/CoreServices.h"
#include "rlk/main/WidgetLayout.h"
#include "station/weighing/VehicleWidgets.h"

class QAction;
class QMenu;
class TDatabaseEntity;
class TDictForm;
class TEditForm;
class QToolButton;
class TDateTimeForm;
class TMonitoringForm;
class TPhotoForm;
class TSvetoforForm;
class TVehicleSchemaForm;
class TWidgetContainerForm;
class TWorkForm;
namespace menu {
class TSessionReportsAdapter;
struct TDictionaryItem;
}
namespace platform {
class TInstanceLock;
}

class TMainForm : public QMainWindow, public IVehicleWidgets {
  Q_OBJECT
 public:
  // exeDir: the program folder ending in '/', empty for the running program's own.
  explicit TMainForm(TCoreServices services = DefaultCoreServices(), std::string exeDir = {});
  // The destruction order of the windows, the containers and the core.
  ~TMainForm() override;

  // The start-up; false when the program is to end at once (second instance, refused start-up,
  // login cancelled). After a refused start-up StartRefusal() says why; it is empty otherwise.
  bool FormCreate();
  const std::string& StartRefusal() const { return FStartRefusal; }
  // The system ends the program (SIGTERM at its shutdown, SIGINT from a terminal): as closing the
  // window at shutdown, without questions. The shift has a break, the window's place is stored,
  // every event loop ends; the destructor then saves a vehicle in progress.
  void EndAtShutdown(int signalNumber);
  bool EndingAtShutdown() const { return FEndingAtShutdown; }
  // The widgets have been given their places in the shown window.
  bool WidgetsPlaced() const { return FWidgetsPlaced; }
  void UpdateCaption();
  void UpdateMenus();
  void BuildReportsMenu();
  bool SetDatabaseMenusEnabled(bool enabled);
  // The pages the menu opens in the work area. A dictionary owns its entity; the others leave it
  // to the caller.
  TDictForm* ShowDictionary(std::unique_ptr<TDatabaseEntity> entity);
  TDictForm* ShowSelectDictionary(TDatabaseEntity& entity);
  TEditForm* ShowEditForm(TDatabaseEntity& entity);
  void LockWidgets(bool unlocked);
  void BindWindowButton(QToolButton* button, QWidget* widget);
  void SaveDiagnostics();
  // The application-wide handler of an exception that reached the event loop: logged, and the
  // operator decides whether the program goes on.
  void OnApplicationException(const std::exception& e);

  // Where the measuring window shows a saved vehicle.
  TVehicleSchemaForm* LastVehicleSchema() const override;
  TPhotoForm* LastVehiclePhoto() const override;
  TVehicleSchemaForm* LastViolationSchema() const override;
  TPhotoForm* LastViolationPhoto() const override;
  TSvetoforForm* Svetofor() const override;
  TMonitoringForm* Monitoring() const override;

  std::string AssistantTitle;
  std::string VersionText;
  std::string CaptionText;
  bool SeparateWidgets = true;
  QPointer<TVehicleSchemaForm> VehicleSchemaWidget, ViolationSchemaWidget;
  QPointer<TPhotoForm> PhotoWidget, ViolationPhotoWidget;
  QPointer<TSvetoforForm> SvetoforWidget;
  std::vector<QToolButton*> WindowButtons;
  // The entity of the open scales journal page; not owned (the page owns it), none when closed.
  TDatabaseEntity* ScalesDictionaryEntity = nullptr;

  QWidget* ToolBar;  // the buttons, in rows that wrap
  QMenu *SystemMI, *OptionsMI, *AdminMI, *ReportsMI, *DatabaseMI, *HelpMI, *ImportMI;
  QAction *ConnectMI, *DisconnectMI, *AutoMI, *ManualMI, *ExitMI;
  QAction *SysOptionsMI, *ScaleOptMI;
  QAction *UsersMI, *ChangeUserMI, *ChangeAssistantMI, *ConditionMI, *ScalesVerificationMI, *CalcInfoMMI,
      *StatisticsMI, *AnalysisMI, *RoadMapMI, *ScalesCertificateMI;
  QAction *ExportMenuItem, *CompactDatabaseMenuItem, *OpenArchiveDatabaseMI;
  QAction *AboutMI, *DiagnosticsMI, *FileHelpMI;
  QToolButton *ConnectTlBtn, *DisConnectTlBtn, *SysOptionsTlBtn, *ScaleOptTlBtn, *ChangeUserTlBtn,
      *ChangeAssistantTlBtn, *LocationTlBtn, *HelpToolBtn, *LockWinToolBtn;
  QToolButton *WinWorkToolBtn, *WinScalesToolBtn, *WinVideoToolBtn, *WinDateTimeToolBtn, *WinMonitoringToolBtn,
      *WinPhotoToolBtn, *WinSchemaToolBtn, *WinViolationPhotoToolBtn, *WinViolationSchemaToolBtn,
      *WinSvetoforToolBtn;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  QToolButton* AddToolButton(const char* name, const char* hint, QAction* action = nullptr);
  void ApplyGeometry();
  void AddWidget(QWidget* widget, const char* key, const char* caption);
  void CreateWidgets();
  // Gives the widgets their places in the window's client area (in separate mode the desktop below
  // the window's strip): the operator's arrangement while it fits there, else the program's, which
  // follows the window's size.
  void PlaceWidgets();
  // The operator's arrangement inside the area: each place that sticks out moved in (and cut, when
  // larger than the area, to no less than its minimum), a place wholly outside left to the program;
  // nullopt when moving places in would lay widgets over each other deeper than their frames, that
  // is the area is too small.
  std::optional<std::map<std::string, QRect>> ArrangementInside(const QRect& area) const;
  // The operator moved or resized a widget: the places of all of them are the operator's now, the
  // one dropped kept inside the area.
  void WidgetsArranged();
  // Stores whose the places are, and the operator's places even while the program's are shown.
  void SaveArrangement();
  QRect DefaultWidgetArea() const;
  // The tool bar's height at the window's width (its buttons wrap).
  int ToolBarHeight() const;
  // Separate widgets: the window is as high as its menu and its tool bar.
  void FitStripHeight();
  // The containers to place: those shown, and `alsoShown` as if it were.
  std::vector<TWidgetPlaceRequest> WidgetPlaceRequests(const TWidgetContainerForm* alsoShown = nullptr) const;
  // Activates the window of a page just opened, so the keys go to it; the page.
  template <class TPage>
  TPage* TakeKeyboard(TPage* page);
  void PlaceWidgetsWhenFramed(int triesLeft);
  void TakeScreenWhenMaximised();
  // A restored window framed by the window manager: the frame too is kept whole on the screen.
  void FitFrameToScreen();
  void BindWindowButtons();
  void UpdateWidgetArea();
  void WinToolBtnClick(QToolButton* button);
  // Shows a hidden widget window where the operator sees it: in front, inside the widget area.
  void ShowWidgetWindow(TWidgetContainerForm& container);
  // The hidden windows whose places the container, moved from `before` (none: from nowhere), has
  // taken (deeper than a frame) are displaced: their buttons bring them back elsewhere.
  void MarkDisplaced(const TWidgetContainerForm& moved, const QRect& before);
  void ChangeUserMIClick();
  void ConnectScalesItems();
  void ShowRegimeChecks();
  void ConnectPageItems();
  void DictionaryMIClick(const menu::TDictionaryItem& item);
  void UsersMIClick();
  void ScalesVerificationMIClick();
  void ChangeAssistantMIClick();
  void ConditionMIClick();
  void StatisticsMIClick();
  // A page opened from the menu closed with its entity, which is still alive.
  void RootPageClosed(TDatabaseEntity* entity);
  void CalcInfoMMIClick();
  void AboutMIClick();
  void ImportRLKDbMIClick();
  void ImportExcelMIClick();
  void ExportMenuItemClick();
  void CompactDatabaseMenuItemClick();
  void ScalesCertificateMIClick();
  void OpenArchiveDatabaseMIClick();
  void OnReportMenuClick(int index);
  // The archive is the main database for the rest of the run: the scales stay detached.
  void EnterArchiveMode();
  std::string ProgramDir() const;
  void SysOptionsMIClick();
  bool FormCloseQuery();
  void FormClose();

  TCoreServices FServices;
  std::string FExeDir;
  std::unique_ptr<platform::TInstanceLock> FInstance;
  std::string FStartRefusal;
  QWidget* FDesk;
  QPointer<TWorkForm> FWorkForm;
  QPointer<TDateTimeForm> FDateTimeForm;
  QPointer<TMonitoringForm> FMonitoringForm;
  std::vector<std::pair<std::string, QSize>> FDesignedSizes;  // of the widgets, by key
  bool FShown = false;
  bool FWidgetsPlaced = false;                // the first arrangement was made
  bool FArranged = false;                     // the places are the operator's, not the program's
  std::map<std::string, QRect> FArrangement;  // the operator's places, by key (while FArranged)
  bool FStackedAsMade = false;       // the operator's windows were stacked at the start
  std::set<std::string> FDisplaced;  // hidden windows whose place another window has taken since
  std::optional<std::string> FPageOpen;  // the title of the page opened from the menu, while it is in the work area
  bool FArchiveMode = false;
  bool FEndingAtShutdown = false;
  std::unique_ptr<menu::TSessionReportsAdapter> FSessionReports;  // the statistics page's reports
};

extern TMainForm* MainForm;

// The version as the caption and the calculation-method sheet show it: "4.3.0.0  'Пост 7'", or
// the version alone when [config] caption is empty.
std::string MakeVersionText(const std::string& version, const std::string& caption);
