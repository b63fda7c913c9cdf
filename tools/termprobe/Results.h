// The results termprobe keeps for the life of the process and the files it
// writes from them:
// - the value list: every result value in output order, written after each
//   run to out_path, one per line;
// - with /debug, the labelled list ("LABEL=value", the first non-empty value
//   of each label), written after each run to out_path_ex, and the field map
//   (name -> text), written at exit to out_path_fld as a fixed list of rows.
// Nothing is cleared between runs, so repeated runs add up.
//
// Card numbers and track data never reach these files in clear: the card
// values (PAN, and the request's track data read back as rfu) keep their
// first six and last four digits; a value the terminal masked already
// stays as it came.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace termprobe {

class Results {
public:
    explicit Results(bool extended) : extended_(extended) {}

    // Appends one result value under its label.
    void Append(const std::string& label, const std::string& value);
    // Sets one entry of the field map.
    void SetField(const std::string& name, const std::string& value);

    // Rewrites out_path (and with /debug out_path_ex). False, with a line on
    // standard error, when a file cannot be written.
    bool WriteRunFiles(const std::string& outPath, const std::string& outPathEx) const;
    // Writes out_path_fld when /debug is on and the field map holds anything.
    bool WriteFieldFile(const std::string& path) const;

    const std::vector<std::string>& values() const { return values_; }

private:
    bool extended_;
    std::vector<std::string> values_;
    std::vector<std::string> labelled_;
    std::map<std::string, std::string> fields_;
};

}  // namespace termprobe
