#include "shell/main_widgets.h"

#include <cstdio>
#include <vector>

namespace fennark {
namespace {

struct WidgetRow {
  std::string name;
  WidgetKind kind;
};

// One row a widget, in the enumeration's order.
const std::vector<WidgetRow>& Rows() {
  static const std::vector<WidgetRow> rows = [] {
    std::vector<WidgetRow> r = {
#define FENNARK_WIDGET_ROW(name, kind) {#name, WidgetKind::kind},
        FENNARK_MAIN_WIDGETS(FENNARK_WIDGET_ROW)
#undef FENNARK_WIDGET_ROW
    };
    for (std::size_t i = 0; i < HistoryMax; ++i) r.push_back({"Hist" + std::to_string(i + 1), WidgetKind::Item});
    for (unsigned address = 0; address < 256; ++address) {
      char name[8];
      std::snprintf(name, sizeof name, "N0x%02X", address);
      r.push_back({name, WidgetKind::CheckItem});
    }
    return r;
  }();
  return rows;
}

}  // namespace

Widget HistItem(std::size_t index) {
  return static_cast<Widget>(static_cast<std::size_t>(Widget::Hist1) + index);
}

Widget SlaveAddressItem(int address) {
  return static_cast<Widget>(static_cast<int>(Widget::N0x00) + (address & 0xFF));
}

std::optional<Widget> SpeedItem(int speed) {
  static const Widget items[] = {Widget::Mm_SPEED_LOW, Widget::Mm_SPEED_NORMAL, Widget::Mm_SPEED_FAST,
                                 Widget::Mm_SPEED_HIGH};
  if (speed < 0 || speed >= 4) return std::nullopt;
  return items[speed];
}

const std::string& WidgetName(Widget widget) { return Rows()[static_cast<std::size_t>(widget)].name; }

WidgetKind KindOf(Widget widget) { return Rows()[static_cast<std::size_t>(widget)].kind; }

}  // namespace fennark
