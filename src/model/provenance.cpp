#include "model/provenance.h"

#include <fstream>

#include "version.h"

namespace pond {

std::string BuildVersion() { return PONDERALIS_VERSION; }

const std::string& ProcessorModel() {
  static const std::string model = [] {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
      if (line.rfind("model name", 0) != 0) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(colon + 1);
      const auto first = name.find_first_not_of(" \t");
      return first == std::string::npos ? std::string("unknown") : name.substr(first);
    }
    return std::string("unknown");
  }();
  return model;
}

std::string ProvenanceText() {
  return "version " + BuildVersion() + ", processor " + ProcessorModel();
}

}  // namespace pond
