// The small masks whose ELK and ELK520 byte streams are kept as golden files
// (tests/data/elk/<name>.prn, tests/data/elk520/<name>.prn). Each covers one
// group of commands; together they cover every command of both languages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "masks/mask.h"
#include "output/print_job.h"

namespace kro::test {

struct GoldenCase {
  std::string name;
  std::function<Mask()> build;
  int16_t copies = 1;
  std::function<MultiValueMatrix()> matrix;  // empty: no matrix
  int16_t across_remainder = 0;
};

const std::vector<GoldenCase>& golden_cases();

}  // namespace kro::test
