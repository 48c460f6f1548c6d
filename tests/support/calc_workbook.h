#pragma once
// A Chip_List.xls made by LibreOffice Calc itself. Free of the test framework, so the
// benchmarks use it too.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fennark::testing {

// Chip_List.xls in folder, converted by soffice from csv (UTF-8, comma separated, no header;
// "" for an empty sheet), which is left there as Chip_List.csv. soffice runs on a private
// profile, removed afterwards. False when soffice fails or is not installed.
inline bool MakeWorkbookFromCsv(const std::filesystem::path& folder, const std::string& csv) {
  std::ofstream(folder / "Chip_List.csv", std::ios::binary) << csv;
  const std::string command = "cd '" + folder.string() + "' && soffice --headless --norestore " +
                              "-env:UserInstallation=file://" + (folder / "profile").string() +
                              " --infilter=CSV:44,34,76,1 --convert-to 'xls:MS Excel 97' Chip_List.csv" +
                              " >/dev/null 2>&1";
  const bool made = std::system(command.c_str()) == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder / "profile", ignored);
  return made;
}

}  // namespace fennark::testing
