// The plan of the run benchmarks: an integer range a, a float range b, a
// text selection c, a float d computed from a and b for every job, and a
// text constant k; a × b × c jobs, each line of the run holding three list
// positions and a quoted value.
#pragma once

#include <string>

inline std::string BenchPlanText(int a, int b, int c) {
  std::string text = "parameter a integer range from 1 to " + std::to_string(a) + " points " +
                     std::to_string(a) + ";\n";
  text += "parameter b float range from 0 to 1 points " + std::to_string(b) + ";\n";
  std::string values;
  for (int i = 0; i < c; ++i) values += " \"value" + std::to_string(i) + "\"";
  text += "parameter c text select anyof" + values + " default" + values + ";\n";
  text += "parameter d float compute a * 0.5 + b;\n";
  text += "parameter k text default \"constant\";\n";
  text += "task main\nexecute true\nendtask\n";
  return text;
}
