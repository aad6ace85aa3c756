#include "interval_output.h"

#include <cctype>
#include <cmath>

#include "fping_output.h"

namespace varnel::ping_tool {
namespace {

// netdata names a chart by letters, digits and "_".
std::string ChartId(const std::string& name) {
  std::string id = name;
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

std::string Set(const std::string& dimension, long long value) {
  return "SET " + dimension + " = " + std::to_string(value) + "\n";
}

long long Nanoseconds(double microseconds) { return std::llround(microseconds * 1000); }

std::string Charts(const std::string& id, const std::string& name) {
  return "CHART fping." + id + "_packets '' 'FPing Packets' packets '" + name +
         "' fping.packets line 110020 1\n" +
         "DIMENSION xmt sent absolute 1 1\nDIMENSION rcv received absolute 1 1\n";
}

std::string QualityChart(const std::string& id, const std::string& name) {
  return "CHART fping." + id + "_quality '' 'FPing Quality' percentage '" + name +
         "' fping.quality area 110010 1\nDIMENSION returned '' absolute 1 1\n";
}

std::string LatencyChart(const std::string& id, const std::string& name) {
  return "CHART fping." + id + "_latency '' 'FPing Latency' ms '" + name +
         "' fping.latency area 110000 1\nDIMENSION min minimum absolute 1 1000000\n"
         "DIMENSION max maximum absolute 1 1000000\nDIMENSION avg average absolute 1 1000000\n";
}

}  // namespace

std::string FpingIntervalLines(const IntervalReport& report) {
  std::string lines = "[" + report.clock + "]\n";
  for (std::size_t k = 0; k < report.names.size(); ++k) {
    lines += CountSummary(report.names[k], report.width, report.stats[k], report.outagePeriodMs);
  }
  return lines;
}

std::string NetdataLines(const IntervalReport& report) {
  std::string lines;
  for (std::size_t k = 0; k < report.names.size(); ++k) {
    const std::string& name = report.names[k];
    const std::string id = ChartId(name);
    const HostStats& stats = report.stats[k];
    if (report.first) lines += Charts(id, name);
    lines += "BEGIN fping." + id + "_packets\n" + Set("xmt", stats.sent()) +
             Set("rcv", stats.received()) + "END\n";
    if (report.first) lines += QualityChart(id, name);
    lines += "BEGIN fping." + id + "_quality\n";
    if (stats.sent() > 0) lines += Set("returned", 100 - stats.lossPercent());
    lines += "END\n";
    if (report.first) lines += LatencyChart(id, name);
    lines += "BEGIN fping." + id + "_latency\n";
    if (stats.answered()) {
      lines += Set("min", Nanoseconds(*stats.min())) + Set("avg", Nanoseconds(*stats.average())) +
               Set("max", Nanoseconds(*stats.max()));
    }
    lines += "END\n";
  }
  return lines;
}

}  // namespace varnel::ping_tool
