// The Russian file list of the file dialog.
#include "platform/UiFileDialogTexts.h"

#include <QFileSystemModel>
#include <QLocale>

namespace platform {
// Replaces only the display text of the size, kind and date columns, and only when the source is a
// QFileSystemModel; other roles, other columns, invalid indexes and any other source model fall
// through to the identity proxy. Folders get an empty size and the kind "Папка", and a file
// "a.pdf" reads "Файл PDF". Dates use a fixed day.month.year pattern, whatever the system locale.
QVariant TFileDialogTexts::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  switch (index.column()) {
    case SizeColumn:
      return files->isDir(source) ? QString() : russian.formattedDataSize(files->size(source));
    case KindColumn: {
      if (files->isDir(source)) return QStringLiteral("Папка");
      const QString suffix = files->fileInfo(source).suffix();
      return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + suffix.toUpper();
    }
    case DateColumn: return russian.toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
    default: return QIdentityProxyModel::data(index, role);
  }
}

}  // namespace platform
