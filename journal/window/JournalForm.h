// The journal window: the work area's first page, listing the journal records of a work shift,
// day, interval or search as drawn rows, kept current when the measuring window saves a vehicle,
// and the commands on the selected record or on all shown records.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/shell/EmbeddedForm.h"
#include "journal/window/JournalList.h"
#include "journal/window/PointerMoment.h"

class CppSQLite3DB;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class TDEJournal;
class TDateSelectForm;
class TDESession;
class TJournalHost;
class TJournalModel;
class TJournalRowDelegate;
class TJournalSearchForm;
class TJournalTitlePanel;

class TJournalForm : public TEmbeddedForm {
  Q_OBJECT

 public:
  using TRecord = TJournalRecord;
  // The folder for saved photos (1251), or nullopt when the operator cancelled.
  using TFolderChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& caption)>;
  static TFolderChooser ChooseFolder;  // a folder dialog unless a test replaces it
  // The vehicle type code and axle count the operator chose, or nullopt.
  struct TVehicleChoice {
    std::string Code;
    int AxleCount = 0;
  };
  using TVehicleChooser = std::function<std::optional<TVehicleChoice>(QWidget* parent)>;
  static TVehicleChooser ChooseVehicleType;  // the vehicle type dialog unless a test replaces it

  // The main program's window: the core's host on the main connection.
  TJournalForm();
  TJournalForm(TJournalHost& host, CppSQLite3DB* database, QWidget* parent = nullptr);
  ~TJournalForm() override;

  const IClock* Clock = nullptr;  // not owned; none: the program's clock (WorkContext)

  // Called by the main window.
  void ApplySettings();
  void ApplyUserRights();
  // WM_MEASURING_NOTIFY: 0 state and 3 axles refresh the command states, 1 a saved vehicle.
  void MeasuringNotify(int code, int journalId);
  void ChildClosed(int result) override;

  void LoadRecords();
  void ApplyFilter();
  void FetchRecord(int id);
  void StoreSelection();
  void UpdateCommandStates();
  void DeleteSelectedRecord();

  // Commands.
  void RecordEditMIClick();
  void RecordPhotoMIClick();
  void RecordDeleteMIClick();
  void RecordAddStaticMIClick();
  void RecordImportStaticMIClick();
  void ExportToolBtnClick();
  void CSVExportToolBtnClick();
  void NewMeasurementBtnClick();
  void NewBtnClick();
  void DeleteAllTlBtnClick();
  void SavePhotosToolButtonClick();
  // What saving the photos did: the files written, and each file that was not with its reason.
  struct TPhotoSaving {
    int Written = 0;
    std::vector<std::string> Failures;  // "<reason with the file name>", 1251
  };
  // Writes the shown records' photos into the folder, each through a temporary file renamed
  // over its name, so that a failed file leaves nothing half written.
  TPhotoSaving SavePhotos(const std::string& folder1251);
  void ThisSessionTlBtnClick();
  void TodayTlBtnClick();
  void LastTimeTlBtnClick();
  void AllTlBtnClick();
  void DayTlBtnClick();
  void IntervalTlBtnClick();
  void SearchTlBtnClick();
  void CloseSearchTlBtnClick();
  void TypeTlBtnClick(int type);  // 0 to 3
  void AllTypesTlBtnClick();
  void PhotoViewCamClick(int slot);
  void SessionTlBtnClick();
  // Fills the reports menu from the reporter; the button works only when it has items.
  void FillReportsMenu();
  void ReportClick(int index);
  // Right button: the row under the point becomes current before the popup opens.
  void GridContextMenu(const QPoint& pos);
  // The operator is about to act on the row under the pointer: the pointer was used over the rows
  // within PointerMomentMs (by the events' own times), or a mouse button is held.
  bool OperatorAboutToAct() const;
  static constexpr std::uint32_t PointerMomentMs = 3000;
  // Run by FRestTimer while the rows were kept under the pointer as a vehicle arrived: once the
  // pointer rests, the rows go where the vehicle would have taken them, unless the operator moved
  // them meanwhile.
  void FollowAtRest();

  const TJournalList& List() const { return FList; }
  TJournalList& List() { return FList; }
  TJournalSearchForm* SearchForm() const { return FSearchForm; }
  TDateSelectForm* DayForm() const { return FDayForm; }
  TDateSelectForm* IntervalForm() const { return FIntervalForm; }
  TDEJournal& Journal() { return *FJournal; }
  bool ControlWeighing = false;  // a control weighing started here is open
  bool StaticPageOpen = false;   // a static measuring page opened here is open
  bool RefreshPending = false;
  bool MoveToNew = false;

  // Controls, named as the window's form names them.
  QToolButton* ReportTlBtn;
  QToolButton* AllTlBtn;
  QToolButton* TodayTlBtn;
  QToolButton* DayTlBtn;
  QToolButton* IntervalTlBtn;
  QToolButton* SessionTlBtn;
  QToolButton* ThisSessionTlBtn;
  QToolButton* LastTimeTlBtn;
  QToolButton* AllTypesTlBtn;
  QToolButton* TypeTlBtn[4];
  QToolButton* SearchTlBtn;
  QToolButton* CloseSearchTlBtn;
  QToolButton* DeleteAllTlBtn;
  QToolButton* ExportToolBtn;
  QToolButton* CSVExportToolBtn;
  QToolButton* PhotoViewToolButton;
  QToolButton* SavePhotosToolButton;
  QMenu* ReportsPopupMenu;
  QAction* PhotoViewCam1MI;
  QAction* PhotoViewCam2MI;
  QLabel* FilterLbl;
  QLabel* TotalWeightLabel;
  QLabel* AxleTitleLabel;
  QListView* DrawGrid;
  QMenu* RecordPopupMenu;
  QAction* RecordEditMI;
  QAction* RecordPhotoMI;
  QAction* RecordAddStaticMI;
  QAction* RecordImportStaticMI;
  QAction* RecordDeleteMI;
  QPushButton* NewMeasurementBtn;
  QPushButton* NewBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;  // the measuring window's notices

 private:
  TDateTime NowTime() const;
  QWidget* CreateToolBar();
  QWidget* CreateFilterPanel();
  void CreateGrid();
  QWidget* CreateBottomPanel();
  void CreatePopupMenu();
  QToolButton* AddToolButton(QWidget* bar, const char* name, const char* text, const std::function<void()>& click);
  void SetPeriod(bool intervalOn, TDateTime begin, TDateTime end, bool lastHour, const std::string& description);
  void ReloadAndFilter();
  void ShowLabel();
  void SyncGridSelection();
  // The newest (last) row shows, at least in part.
  bool LastRowInSight() const;
  // The record under the pointer while the pointer is over the rows, and where its row lies in
  // them; id 0 when the pointer is elsewhere.
  struct TPointedRow {
    int Id = 0;
    int Top = 0;
  };
  TPointedRow PointedRow() const;
  // Scrolls the rows so that the pointed record lies where it lay.
  void KeepPointedRow(const TPointedRow& pointed);
  void GridRowChanged(int row);
  bool GridKey(int key);
  std::uint32_t TickNow() const;

  TJournalHost& FHost;        // not owned: the main window outlives its pages
  CppSQLite3DB* FDatabase;    // not owned: the journal connection
  TJournalList FList;
  std::unique_ptr<TDEJournal> FJournal;
  TJournalTitlePanel* FTitlePanel = nullptr;
  TJournalModel* FModel = nullptr;
  TJournalRowDelegate* FDelegate = nullptr;
  TJournalSearchForm* FSearchForm = nullptr;  // made on first use, kept
  TDateSelectForm* FDayForm = nullptr;
  TDateSelectForm* FIntervalForm = nullptr;
  std::unique_ptr<TDESession> FSelectSession;  // only while the work-shift choice is open
  bool FImportStatic = false;
  bool FPermitIssuing = false;
  bool FPressInPhotoColumn = false;
  bool FSyncingGrid = false;
  TPointerMoment FPointerMoment;  // of the pointer's events over the rows
  // Where the rows were kept for the pointer and where the arriving vehicle would have taken
  // them; Active until FollowAtRest took them there or anything filtered the rows again.
  struct THeldFollow {
    bool Active = false;
    int Kept = 0;              // the vertical scroll value left under the pointer
    bool ToTheNewest = false;  // the rows showed the newest record: they go on showing it
    int Follow = 0;            // else the value that shows the selected vehicle
  } FHeldFollow;
  QTimer* FRestTimer = nullptr;
};

extern TJournalForm* JournalForm;  // the main window's journal page
