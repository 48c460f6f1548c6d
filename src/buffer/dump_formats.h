#pragma once
// The dump formats, each named once: its extension, its filter in the Open and Save As dialogs
// (the same whatever the interface language), how its bytes are laid out (which says how it is
// read and written), and whether the recent files keep a file opened in it. Open, Save As, a
// drop, the command line, a file handed over by a later start, the recent files and the
// automatic copy of a read all choose a format here; a new format is a row of this table and
// its reader or writer in BufferLogic.

#include <string>
#include <vector>

namespace fennark {

enum class DumpCoding {
  Image,              // the chip image's bytes in address order (BIN)
  ImageAndRegisters,  // the image, then StatReg1, StatReg2, StatReg3 (BRG)
  PonyProgE2P,        // header with identifier and CRCs, then the image
  IntelHex,           // text records
};

struct DumpFormat {
  const char* ext;     // upper-cased, with its point; "" for the Open dialog's "All Files"
  const char* filter;  // in the Open and Save As dialogs, whatever the interface language
  DumpCoding coding;
  bool readable;     // the Open dialog offers it
  bool writable;     // the Save As dialog offers it
  bool recentFiles;  // a file opened in it joins the recent files
};

// Every format, in the order of the Open dialog's filters.
const std::vector<DumpFormat>& DumpFormats();

// The format a file's name says (its extension, without regard to case). A name no format
// claims is read as the chip image's bytes, as a .BIN file is.
const DumpFormat& DumpFormatOfPath(const std::string& path);
// The same for an upper-cased extension with its point.
const DumpFormat& DumpFormatOfExt(const std::string& upperExt);

// The dialogs' filters: the Open dialog lists the readable formats and then "All Files", Save As
// the writable ones. A filter index counts from 1 in that list; the format it stands for, or null
// for an index outside the list. "All Files" reads every file as the image's bytes (a .BRG file
// as BRG).
std::vector<std::string> OpenDialogFilters();
std::vector<std::string> SaveDialogFilters();
const DumpFormat* OpenDialogFormat(int filterIndex);
const DumpFormat* SaveDialogFormat(int filterIndex);

// The format of the automatic copy of a read: AutoSaveFormat 0 BIN, any other BRG.
const DumpFormat& AutoSaveDumpFormat(int autoSaveFormat);

}  // namespace fennark
