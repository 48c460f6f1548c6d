#include "shell/ui/file_dialog.h"

namespace fennark {

int FilterPosition(const QStringList& filters, const QString& selected) {
  const QString wanted = selected.simplified();
  for (qsizetype i = 0; i < filters.size(); ++i) {
    // Both sides are folded alike, so "Binary  (*.BIN)" in the list meets "Binary (*.BIN)" from
    // the dialog; of two equal filters the first wins.
    if (filters[i].simplified() == wanted) return static_cast<int>(i) + 1;
  }
  return 0;
}

FileDialogChoice RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QStringList& filters,
                                const QString& folder) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return {dialog.selectedFiles().first(), FilterPosition(filters, dialog.selectedNameFilter())};
}

}  // namespace fennark
