// The file list of Qt's own file dialog in Russian: Qt's Russian translation leaves the kind
// column ("Folder", "pdf File") untranslated, and the dates and sizes follow the system's locale,
// which on a post is seldom Russian. A proxy over the dialog's file-system model.
#pragma once

#include <QIdentityProxyModel>

namespace platform {

class TFileDialogTexts : public QIdentityProxyModel {
 public:
  // The columns of the file-system model.
  enum TColumn : int { NameColumn = 0, SizeColumn = 1, KindColumn = 2, DateColumn = 3 };

  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace platform
