// Turns one placed object into drawing items: runs its script on a copy, expands its text,
// measures growing memos, draws bar codes and charts. Expressions are parsed once per object.
#pragma once

#include "report/layout/DisplayList.h"
#include "report/model/ReportModel.h"
#include "report/script/Expression.h"
#include "report/script/MemoText.h"
#include "report/script/ObjectScript.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Report {

class TObjectRenderer {
 public:
  using TPictureLookup = std::function<bool(const std::string& name, QImage& picture)>;
  TObjectRenderer(TPreparedReport& output, IExprContext& variables, TPictureLookup pictures);

  // Appends the object's items at (x, y) of the page's coordinate system (the object's own
  // Left/Top are added) and returns the object's printed bottom, relative to y; nullopt when
  // its script made it invisible. Throws TReportError naming the object.
  std::optional<double> Render(const TReportObject& object, double x, double y, std::vector<TDrawItem>& items);

  // Charts: adds the current data row's point to every chart of the bands.
  void CollectChartPoints(const std::vector<const TReportObject*>& charts);
  void ClearChartPoints() { FChartPoints.clear(); }

 private:
  struct TCompiled {
    std::optional<TMemoText> Memo;
    std::optional<TExpression> Expression;  // check box and bar code data
    std::optional<TObjectScript> Script;
    std::optional<TExpression> ChartValue, ChartLabel;
  };
  const TCompiled& Compiled(const TReportObject& object);
  std::string ExpandMemo(const TReportObject& original, const TReportObject& runtime);
  // Returns the memo's printed height.
  double RenderMemo(const TReportObject& o, const std::string& text, TDrawItem base, std::vector<TDrawItem>& items);
  void RenderPicture(const TReportObject& o, TDrawItem base, std::vector<TDrawItem>& items);
  // A picture file named by the template, read once a report (an unreadable one is logged once
  // and stays empty).
  std::shared_ptr<QImage> FilePicture(const std::string& fileName);
  void RenderCheckBox(const TReportObject& original, const TReportObject& o, TDrawItem base, std::vector<TDrawItem>& items);
  void RenderBarCodeObject(const TReportObject& original, const TReportObject& o, TDrawItem base,
                           std::vector<TDrawItem>& items);
  void RenderChart(const TReportObject& o, TDrawItem base, std::vector<TDrawItem>& items);

  TPreparedReport& FOutput;
  IExprContext& FVariables;   // not owned: the builder outlives the renderer
  TPictureLookup FPictures;
  std::map<const TReportObject*, TCompiled> FCompiled;
  std::map<const TReportObject*, std::vector<std::pair<std::string, double>>> FChartPoints;
  std::map<std::string, std::shared_ptr<QImage>> FFilePictures;
};

// Appends the bar code's bars and texts (zint) inside the item's box; a value the symbology
// refuses is shown as its error text in red.
void RenderBarCode(TBarCodeKind kind, const std::string& data1251, bool showText, const TDrawItem& box,
                   TPreparedReport& output, std::vector<TDrawItem>& items);

}  // namespace Report
