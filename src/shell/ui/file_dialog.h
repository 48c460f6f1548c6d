#pragma once
// The Open and Save As dialogs' filters: the chosen filter counts by its position in the list
// the dialog was given. Qt hands the chosen filter back with its blanks folded ("Binary  (*.BIN)"
// comes back as "Binary (*.BIN)"), and a desktop's own dialog may spell it its way too, so the
// text is never matched as it stands.

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace fennark {

// 1 for the first of filters, 0 when selected is none of them.
int FilterPosition(const QStringList& filters, const QString& selected);

struct FileDialogChoice {
  QString path;         // empty: cancelled
  int filterIndex = 0;  // FilterPosition of the chosen filter
};

// Runs a modal Open (AcceptOpen) or Save As (AcceptSave) dialog with these filters, started in
// folder (the dialog's own choice when empty). It is Qt's own dialog: that one matches the
// patterns without regard to case, as a user of the *.BIN filter expects of dump.bin, on every
// desktop.
FileDialogChoice RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QStringList& filters,
                                const QString& folder = {});

}  // namespace fennark
