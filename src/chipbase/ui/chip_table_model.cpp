#include "chipbase/ui/chip_table_model.h"

#include "base/ui/widget_style.h"
#include "chipbase/chip_window.h"
#include "chipbase/cp1251_text.h"

#include <QBrush>

namespace fennark {

ChipTableModel::ChipTableModel(ChipDatabase& base, std::function<int()> language, QObject* parent)
    : QAbstractTableModel(parent), base_(base), language_(std::move(language)) {
  FindFields();
  indicatorRow_ = CurrentRow();
  listener_ = base_.ClientDataSet.AddListener([this](ChipTable::Change change) { OnTableChange(change); });
}

ChipTableModel::~ChipTableModel() { base_.ClientDataSet.RemoveListener(listener_); }

void ChipTableModel::FindFields() {
  for (int c = 0; c < kChipColumnCount; ++c) fields_[static_cast<std::size_t>(c)] = base_.ClientDataSet.FindField(ChipColumns[c].field);
}

int ChipTableModel::CurrentRow() const { return base_.ClientDataSet.RecNo() - 1; }

void ChipTableModel::OnTableChange(ChipTable::Change change) {
  switch (change) {
    case ChipTable::Change::Reset:
    case ChipTable::Change::Data:
      // The table has already changed when it tells: the rows are simply read again.
      beginResetModel();
      FindFields();
      endResetModel();
      break;
    case ChipTable::Change::Scroll:
      break;
    case ChipTable::Change::State:
      return;
  }
  const int row = CurrentRow();
  if (row != indicatorRow_) {
    const int old = indicatorRow_;
    indicatorRow_ = row;
    if (old >= 0 && old < rowCount()) emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0) emit headerDataChanged(Qt::Vertical, row, row);
  }
  emit CurrentRecordChanged(row);
}

int ChipTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : base_.ClientDataSet.RecordCount();
}

int ChipTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kChipColumnCount; }

QVariant ChipTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const int field = fields_[static_cast<std::size_t>(index.column())];
  if (field < 0) return QString();
  return Cp1251ToQString(base_.ClientDataSet.AsStringAt(index.row(), field));
}

QVariant ChipTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole) return section == indicatorRow_ ? QStringLiteral("\u25B8") : QString();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
  }
  if (section < 0 || section >= kChipColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(ChipColumnTitle(section, language_ ? language_() : 0));
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
      // The other titles keep the button face of the header.
      if (section == base_.SortColumn) return QBrush(ToQColor(clSkyBlue));
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags ChipTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ChipTableModel::RepaintTitles() { emit headerDataChanged(Qt::Horizontal, 0, kChipColumnCount - 1); }

}  // namespace fennark
