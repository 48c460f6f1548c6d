#include "base/ui/path_text.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fennark {
namespace {

TEST(PathBytes, APathThroughQtKeepsItsBytes) {
  test::TempFolder dir;
  const std::string folder = dir.Path().string() + "/dumps \xff\xfe";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  test::WriteFile(folder + "/old \xe9.bin", "x");
  const std::string cases[] = {
      folder + "/new.bin",         // a file the user names beside the folder
      folder + "/old \xe9.bin",    // one that is there
      dir.File("plain ÄÖÜ.bin"),   // UTF-8 as it is
  };
  for (const std::string& path : cases) EXPECT_EQ(PathBytes(PathText(path)), path);
  EXPECT_TRUE(PathText(folder).contains(QChar::ReplacementCharacter));
  EXPECT_EQ(PathUrl("/tmp/a \xff/b").toEncoded(), QByteArray("file:///tmp/a%20%FF/b"));
}

}  // namespace
}  // namespace fennark
