// The parts of the report's pages that the fleet page and the system pages
// share, written in the order a page shows them (see table.cpp).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "report/report.h"

namespace olbek::report {

/// When the page was made, from which root, and the alert threshold.
void WriteMade(std::string& out, const FleetReport& report);
/// The unit table of the units in `order` (contiguous fleet indices), with
/// its search box and flag filter; link(i) is where unit i's name leads.
void WriteUnitTable(std::string& out, const FleetReport& report, std::span<const size_t> order,
                    const std::function<std::string(size_t)>& link);
/// The RUL and SOH distributions of the last rows of units [first, first + count).
void WriteDistributions(std::string& out, const FleetReport& report, size_t first, size_t count);
/// The last-row and row-wise scores of the units [first, first + count) that have a truth.
void WriteLastRowScores(std::string& out, const FleetReport& report, size_t first, size_t count);
/// The inline data of each unit's RUL plot, in the order of the table's data-j.
void WriteUnitData(std::string& out, const FleetReport& report, size_t first, size_t count);

}  // namespace olbek::report
