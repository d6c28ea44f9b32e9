// Writes the interface's TypeScript command names and argument types from the command catalogue.
// Usage: quirlo_generate_command_types <output.ts>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "dispatch/catalogue.h"

namespace {

using quirlo::ArgumentShape;
using quirlo::ArgumentSpec;

std::string typescript_type(const ArgumentSpec& argument) {
  switch (argument.shape) {
    case ArgumentShape::text:
      return "string";
    case ArgumentShape::boolean:
      return "boolean";
    case ArgumentShape::number:
      return "number";
    case ArgumentShape::list:
      return "unknown[]";
    case ArgumentShape::text_list:
      return "string[]";
    case ArgumentShape::record:
      return std::string(argument.record);
    case ArgumentShape::record_list:
      return std::string(argument.record) + "[]";
  }
  return "unknown";
}

std::string command_types() {
  std::set<std::string_view> records;
  for (const auto& command : quirlo::command_catalogue()) {
    for (const ArgumentSpec& argument : command.arguments()) {
      if (!argument.record.empty()) records.insert(argument.record);
    }
  }

  std::string out =
      "// Generated from the back end's command catalogue at build time. Do not edit.\n\n";
  out += "// Records the back end reads for the commands that take them; their fields belong to\n";
  out += "// the areas that build them.\n";
  for (std::string_view record : records) {
    out.append("export type ").append(record).append(" = { [field: string]: unknown };\n");
  }

  out += "\nexport const commandNames = [\n";
  for (const auto& command : quirlo::command_catalogue()) {
    out.append("  \"").append(command.name).append("\",\n");
  }
  out += "] as const;\n\nexport type CommandName = (typeof commandNames)[number];\n\n";

  out += "// The named arguments of each command; optional ones may be left out or sent as null.\n";
  out += "export interface CommandArgs {\n";
  for (const auto& command : quirlo::command_catalogue()) {
    out.append("  ").append(command.name).append(": ");
    if (command.arguments().empty()) {
      out += "Record<string, never>;\n";
      continue;
    }
    out += "{";
    for (const ArgumentSpec& argument : command.arguments()) {
      out.append(" ").append(argument.key).append(argument.optional ? "?: " : ": ");
      out += typescript_type(argument);
      out += argument.optional ? " | null;" : ";";
    }
    out += " };\n";
  }
  out += "}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quirlo_generate_command_types <output.ts>\n";
    return 2;
  }
  std::filesystem::path output = argv[1];
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << command_types();
  file.close();
  if (!file) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
