#pragma once
// The main window's widgets, named as in its layout ("MmRead", "SBStop", "ToolBar1", "N0xA0").
// The logic names them by the enumeration Widget, so a widget the window does not have cannot be
// named; each one's kind says what the view may do with it (a check mark only on a check item, a
// text only in an edit). A new widget is one row of FENNARK_MAIN_WIDGETS and its place in the
// window (shell/ui/main_window.cpp), whose test checks that every row is there as its kind says.

#include "buffer/dump_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fennark {

// What a widget is, and so what the view may do with it besides enabling and showing it.
enum class WidgetKind : std::uint8_t {
  Menu,       // a menu bar entry, a submenu or a popup menu: its caption; a popup pops up
  Item,       // a menu item or a tool bar action: its caption
  CheckItem,  // an item with a check mark (radio items too): its caption, the mark
  Button,     // a tool button or push button: its caption, hint and focus
  Edit,       // a one-line edit: its text, hint and focus
  Combo,      // a combo box: its items, hint and focus
  Panel,      // any other widget (tool bars, panels, views): its hint and focus
};

// The widgets with names of their own: W(name, kind), in the order the window builds them.
#define FENNARK_MAIN_WIDGETS(W)                                                                          \
  /* the main menu */                                                                                    \
  W(mFile, Menu) W(MmFopen, Item) W(MmOpenDir, Item) W(MmFsave, Item) W(MmSep1, Item)                    \
  W(MmHistory, Menu) W(MmSep2, Item) W(MmExit, Item)                                                     \
  W(MmEdit, Menu) W(MmUndo, Item) W(MmSearch, Item) W(MmSearchNext, Item)                                \
  W(MmBufer, Menu) W(MmFillBufer, Item) W(MmSwap, Item) W(MmCheckSum, Item)                              \
  W(MmOper, Menu) W(MmRead, Item) W(MmWrite, Item) W(MmCompare, Item) W(ScRun, Item)                     \
  W(MmSpi, Menu) W(MmSpiErase, Item) W(MmCheckFF, Item) W(MmReadId, Item) W(MmRdStatReg, Item)           \
  W(MmWrStatReg, Item) W(MmUnprotect, Item)                                                              \
  W(MmChipSelect, Menu) W(MmChipSelect2, Item) W(MmAutoSel, Item)                                        \
  W(MmSettings, Menu) W(MmI2C, Menu) W(MmI2CFrec, Menu)                                                  \
  W(Mm_SPEED_LOW, CheckItem) W(Mm_SPEED_NORMAL, CheckItem) W(Mm_SPEED_FAST, CheckItem)                   \
  W(Mm_SPEED_HIGH, CheckItem) W(MmAck, CheckItem) W(MmI2CAdr, Menu)                                      \
  W(MmScen, Menu) W(ScErase, CheckItem) W(ScCheckFF, CheckItem) W(ScWrite, CheckItem)                    \
  W(ScCompare, CheckItem)                                                                                \
  W(MmLang, Menu) W(MmRus, CheckItem) W(MmEng, CheckItem)                                                \
  W(MmAutoSave, Menu) W(MmDirectory, Item) W(MmExtention, Menu) W(MmBin, CheckItem) W(MmBrg, CheckItem)  \
  /* the tool bars and their popup menus */                                                              \
  W(ToolBar, Panel) W(PMOpenDir, Menu) W(OpenDir, Item) W(PMAutoSel, Menu) W(SPI1, Item) W(I2C1, Item)   \
  W(PMRead, Menu) W(UID1, Item)                                                                          \
  W(SBOpen, Button) W(SBOpenDir, Button) W(SBSave, Button) W(SBChip, Button) W(SBAutoSel, Button)        \
  W(SBId, Button) W(SBReadPopup, Button) W(SBRead, Button) W(SBWrite, Button) W(SBCompare, Button)       \
  W(SBScen, Button)                                                                                      \
  W(ToolBar2, Panel) W(SBStop, Button) W(SBAbout, Button) W(SBErase, Button) W(SBStatRegs, Button)       \
  W(SpiPanel, Item) W(SBExit, Button)                                                                    \
  /* the hex view with its tool bar, the fill box and the compare view */                                \
  W(EditPanel, Panel) W(HexPanel, Panel) W(ToolBar1, Panel)                                              \
  W(SBFill, Button) W(SBSwap, Button) W(SBCheckSum, Button) W(SBUndo, Button) W(SBCalc, Button)          \
  W(CBSearch, Combo) W(EdFind, Edit) W(MyButton, Item) W(SBFind, Button)                                 \
  W(GB1, Panel) W(EFill, Edit) W(FillBuf, Button)                                                        \
  W(PageControl1, Panel) W(HexEditor, Panel) W(ComparePanel, Panel) W(CompareGrid, Panel)                \
  W(Splitter, Panel)                                                                                     \
  /* the status bar, the log and the log's popup menu */                                                 \
  W(StatusBar, Panel) W(StatusLamp, Panel)                                                               \
  W(RELog, Panel) W(SelAll, Item) W(Cpy, Item) W(Clr, Item) W(SavToFl, Item)

enum class Widget : std::uint16_t {
#define FENNARK_WIDGET_ENUMERATOR(name, kind) name,
  FENNARK_MAIN_WIDGETS(FENNARK_WIDGET_ENUMERATOR)
#undef FENNARK_WIDGET_ENUMERATOR
  // The recent files Hist1 .. Hist10 (HistItem) and the I2C slave addresses N0x00 .. N0xFF
  // (SlaveAddressItem).
  Hist1,
  N0x00 = Hist1 + HistoryMax,
  N0xFF = N0x00 + 255,
};

constexpr std::size_t kWidgetCount = static_cast<std::size_t>(Widget::N0xFF) + 1;

// The recent-file item of index (Hist1 is 0); index < HistoryMax.
Widget HistItem(std::size_t index);
// The I2C slave address item of an address's low byte.
Widget SlaveAddressItem(int address);
// The I2C speed item of a speed 0 to 3 (Mm_SPEED_LOW .. Mm_SPEED_HIGH); none for another.
std::optional<Widget> SpeedItem(int speed);

// The layout name (also the widget's object name in the window) and the kind.
const std::string& WidgetName(Widget widget);
WidgetKind KindOf(Widget widget);

}  // namespace fennark
