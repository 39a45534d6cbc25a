// The program's English catalogue with some of its texts missing, as a
// damaged or older catalogue would lack them: what reads a missing text gets
// an empty one, and must leave out what it would have said with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "tools/restable/Catalogue.h"
#include "tools/restable/StringTable.h"

namespace shell_test {

// Writes "<folder>/Tirvane2_409.loc" (a host folder, made when missing):
// the texts of app/shell/catalogue/Tirvane2_EN.txt but those numbered in
// `missing`.
inline void WriteCatalogueWithout(const std::filesystem::path& folder, std::initializer_list<int> missing) {
  std::ifstream in(CATALOGUE_SOURCE_PATH, std::ios::binary);
  ASSERT_TRUE(in) << CATALOGUE_SOURCE_PATH;
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  restable::ParseResult parsed = restable::ParseStringTableSource(source, "Tirvane2_EN.txt");
  ASSERT_TRUE(parsed.Ok());
  const std::size_t before = parsed.entries.size();
  std::erase_if(parsed.entries, [&](const restable::StringEntry& entry) {
    return std::find(missing.begin(), missing.end(), entry.id) != missing.end();
  });
  ASSERT_EQ(parsed.entries.size() + missing.size(), before) << "every text left out is one of the catalogue's";
  std::string error;
  const auto table = restable::BuildCatalogueTable(parsed.entries, error);
  ASSERT_TRUE(table) << error;
  const auto file = restable::WriteCatalogueFile(*table, error);
  ASSERT_TRUE(file) << error;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "Tirvane2_409.loc", std::ios::binary | std::ios::trunc);
  out << *file;
  ASSERT_TRUE(out.flush());
}

}  // namespace shell_test
