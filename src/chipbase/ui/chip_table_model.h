#pragma once
// The chip table as a Qt item model for the chip grid: its rows are the table's records in the
// table's own order and filter, its columns the grid's four; nothing is copied, each cell is
// read from the table when the grid paints it. The vertical header is the record indicator.

#include "chipbase/chip_list.h"
#include "chipbase/chip_table.h"

#include <QAbstractTableModel>

#include <array>
#include <functional>

namespace fennark {

class ChipTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // language gives the interface language whenever a title is asked for.
  ChipTableModel(ChipDatabase& base, std::function<int()> language, QObject* parent = nullptr);
  ~ChipTableModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The row of the table's current record, -1 without one.
  int CurrentRow() const;
  // The titles are painted again (the sorted column's colour).
  void RepaintTitles();

 signals:
  // The table's current record moved (or the rows were rebuilt).
  void CurrentRecordChanged(int row);

 private:
  void OnTableChange(ChipTable::Change change);
  void FindFields();

  ChipDatabase& base_;
  std::function<int()> language_;
  std::array<int, 4> fields_{{-1, -1, -1, -1}};
  int listener_ = 0;
  int indicatorRow_ = -1;
};

}  // namespace fennark
