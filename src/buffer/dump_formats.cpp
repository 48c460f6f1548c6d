/*
 * Chooses a dump format from one static table, by extension, by dialog filter index or by the
 * auto-save setting. The filter texts and the index lookups of a dialog come from the same list
 * builder, so an index always counts the rows the dialog was given. The lists hold pointers to the
 * table's rows or to kAllFiles, which live as long as the program, so a returned format stays
 * valid after its list is gone.
 */
#include "buffer/dump_formats.h"

#include "buffer/dump_state.h"

namespace fennark {
namespace {

// On Linux "All Files" is "*": "*.*" would leave out the names without a point.
const DumpFormat kAllFiles = {"", "All Files (*)", DumpCoding::Image, true, false, true};

// Relies on BIN being the first row of the table; another row put before it would become the
// fallback for unknown names.
const DumpFormat& Bin() { return DumpFormats()[0]; }

template <typename Offered>
std::vector<const DumpFormat*> DialogFormats(Offered offered) {
  std::vector<const DumpFormat*> list;
  for (const DumpFormat& f : DumpFormats())
    if (offered(f)) list.push_back(&f);
  return list;
}

std::vector<const DumpFormat*> OpenList() {
  std::vector<const DumpFormat*> list = DialogFormats([](const DumpFormat& f) { return f.readable; });
  list.push_back(&kAllFiles);
  return list;
}

// E2P is not writable and drops out, so index 2 is HEX here but E2P in the Open list: an index
// only has meaning for its own dialog.
std::vector<const DumpFormat*> SaveList() {
  return DialogFormats([](const DumpFormat& f) { return f.writable; });
}

std::vector<std::string> Filters(const std::vector<const DumpFormat*>& list) {
  std::vector<std::string> filters;
  for (const DumpFormat* f : list) filters.emplace_back(f->filter);
  return filters;
}

const DumpFormat* At(const std::vector<const DumpFormat*>& list, int filterIndex) {
  if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > list.size()) return nullptr;
  return list[static_cast<std::size_t>(filterIndex) - 1];
}

}  // namespace

const std::vector<DumpFormat>& DumpFormats() {
  static const std::vector<DumpFormat> formats = {
      {".BIN", "Binary  (*.BIN)", DumpCoding::Image, true, true, true},
      {".E2P", "PonyProg Files  (*.E2P)", DumpCoding::PonyProgE2P, true, false, true},
      {".HEX", "Intel Hex  (*.HEX)", DumpCoding::IntelHex, true, true, true},
      {".BRG", "Bin + Register Files (*.BRG)", DumpCoding::ImageAndRegisters, true, true, true},
  };
  return formats;
}

// The comparison is exact, so ".hex" in lower case would miss its row and be taken as BIN.
const DumpFormat& DumpFormatOfExt(const std::string& upperExt) {
  for (const DumpFormat& f : DumpFormats())
    if (upperExt == f.ext) return f;
  return Bin();
}

const DumpFormat& DumpFormatOfPath(const std::string& path) { return DumpFormatOfExt(UpperExt(path)); }

std::vector<std::string> OpenDialogFilters() { return Filters(OpenList()); }
std::vector<std::string> SaveDialogFilters() { return Filters(SaveList()); }
const DumpFormat* OpenDialogFormat(int filterIndex) { return At(OpenList(), filterIndex); }
const DumpFormat* SaveDialogFormat(int filterIndex) { return At(SaveList(), filterIndex); }

const DumpFormat& AutoSaveDumpFormat(int autoSaveFormat) {
  const DumpCoding wanted = autoSaveFormat == 0 ? DumpCoding::Image : DumpCoding::ImageAndRegisters;
  for (const DumpFormat& f : DumpFormats())
    if (f.coding == wanted) return f;
  return Bin();
}

}  // namespace fennark
