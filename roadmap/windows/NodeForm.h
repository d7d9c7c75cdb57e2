// The side panel of the map editor that shows and edits its current node: name, type and the
// adjacent map the node continues into. Edits reach the node at once (so the map redraws while
// the operator types) and its file element when the editor hands over another node or none.
#pragma once

#include "roadmap/Node.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

class TNodeForm : public QWidget {
  Q_OBJECT

 public:
  explicit TNodeForm(QWidget* parent = nullptr);

  QLineEdit* NodeNameEdit;
  QComboBox* TypeCmbBox;
  QComboBox* JumpCmbBox;
  std::function<void()> OnChange;  // the editor's repaint; may be unset

  // Writes back the node shown, then shows the given one (none hides the panel).
  void SetNode(RoadMap::TNode* node);
  RoadMap::TNode* ShownNode() const { return FNode; }
  // Moves the node shown; the editor calls it while the node is dragged.
  void SetPosition(double x, double y);
  // The names of the other maps of the maps folder, offered as jump targets.
  void SetJumpList(const std::vector<std::string>& names);
  bool Changed() const { return FChanged; }

 private:
  void NodeNameEditChange();
  void TypeCmbBoxClick(int index);
  void NotifyChange();
  void WriteBack();

  RoadMap::TNode* FNode = nullptr;
  bool FChanged = false;
};
