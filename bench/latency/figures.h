#pragma once

// The bench's figures: a median and a 95th percentile per row, in ms.

#include <string>
#include <vector>

namespace quillon::bench {

double percentile(std::vector<double> values, double p);
// One row: the name, padded to a column, then the median and 95th percentile of `values`.
void print_row(const std::string& name, const std::vector<double>& values);

} // namespace quillon::bench
