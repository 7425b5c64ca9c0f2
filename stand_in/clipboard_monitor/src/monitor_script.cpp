/*
 * Turns script lines into the bytes to be written on the pipe. read_script passes each line that
 * is not skipped to parse_line, which takes its words in order, fills a record and encodes it. The
 * helpers report bad input by throwing; read_script turns that into an error text with the line
 * number and returns no steps.
 */
#include "monitor_script.h"

#include <fstream>
#include <sstream>

namespace clipboard_monitor {

namespace {

Bytes from_hex(const std::string &hex) {
    Bytes bytes;
    // Takes two digits at a time, so "0aff" gives 0x0a and 0xff; a single digit left at the end is
    // ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The payload and the count the record announces.
Bytes payload_of(const std::string &word, uint32_t *count) {
    Bytes bytes;
    // Only the first colon splits, so "text:a:b" has the value "a:b". Without a colon the whole
    // word is the kind, as for "empty".
    const auto colon = word.find(':');
    const std::string kind = word.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : word.substr(colon + 1);
    if (kind == "text") {
        // Each byte becomes one unit with a zero high byte: "text:ab" gives 61 00 62 00 and then
        // the terminator 00 00.
        for (unsigned char c : value) {
            bytes.push_back(c);
            bytes.push_back(0);
        }
        bytes.insert(bytes.end(), {0, 0});
    } else if (kind == "ansi") {
        bytes.assign(value.begin(), value.end());
        bytes.push_back(0);
    } else if (kind == "hex") {
        bytes = from_hex(value);
    } else if (kind == "fill") {
        const size_t size = std::stoul(value);
        // The values run from 0 to 250 and start again, so the pattern shifts against blocks of
        // 256.
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(i % 251));
    } else if (kind == "announce") {
        *count = static_cast<uint32_t>(std::stoul(value));
        // Returns early so that the announced count is not replaced by the real size, 0.
        return bytes;
    } else if (kind != "empty") {
        throw std::runtime_error("unknown payload " + word);
    }
    *count = static_cast<uint32_t>(bytes.size());
    return bytes;
}

void set_name_from_script(PipeRecord &record, const std::string &word) {
    if (word == "-") return;
    if (word.rfind("fill:", 0) == 0) {
        // Fills all 128 units directly because set_name would keep the last one as a terminator.
        // at(5) throws if no character follows the colon.
        for (size_t i = 0; i < 128; ++i) {
            record.text[2 * i] = static_cast<uint8_t>(word.at(5));
            record.text[2 * i + 1] = 0;
        }
        return;
    }
    std::string name = word;
    for (size_t at = name.find("%20"); at != std::string::npos; at = name.find("%20", at + 1)) name.replace(at, 3, " ");
    set_name(record, std::u16string(name.begin(), name.end()));
}

Step parse_line(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    Step step;
    PipeRecord record;
    if (word == "GO") {
        step.kind = Step::Kind::go;
    } else if (word == "END") {
        step.kind = Step::Kind::end;
    } else if (word == "RAW") {
        std::string hex;
        in >> hex;
        step.kind = Step::Kind::raw;
        step.bytes = from_hex(hex);
    } else if (word == "CLEAR") {
        record.kind = kClear;
        step.bytes = encode(record);
    } else if (word == "DATA") {
        std::string name, payload;
        in >> record.first >> record.second >> record.format_id >> name >> payload;
        // A stream stays failed after its first error, so one test covers a missing field and a
        // malformed number alike.
        if (!in) throw std::runtime_error("incomplete DATA line");
        record.kind = kData;
        set_name_from_script(record, name);
        // Must come before encode, as it sets the data_count that goes into the record.
        const Bytes data = payload_of(payload, &record.data_count);
        step.bytes = encode(record);
        step.bytes.insert(step.bytes.end(), data.begin(), data.end());
    } else if (word == "LOG") {
        int32_t code = 0;
        in >> record.first >> code;
        // Read as signed so that a script can give negative codes; -1 goes out as 0xFFFFFFFF.
        record.second = static_cast<uint32_t>(code);
        std::string text;
        // Takes the rest of the line, so the text may contain spaces.
        std::getline(in >> std::ws, text);
        record.kind = kLog;
        if (text.rfind("fill:", 0) == 0)
            for (auto &byte : record.text) byte = static_cast<uint8_t>(text.at(5));
        else
            set_text(record, text);
        step.bytes = encode(record);
    } else {
        throw std::runtime_error("unknown step " + word);
    }
    return step;
}

}  // namespace

std::vector<Step> read_script(const std::string &path, std::string *error) {
    std::vector<Step> steps;
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the script " + path;
        return steps;
    }
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        // Counts skipped lines too, so the number matches the script in an editor.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        try {
            steps.push_back(parse_line(line));
        } catch (const std::exception &failure) {
            *error = "script line " + std::to_string(number) + ": " + failure.what();
            return {};
        }
    }
    return steps;
}

}  // namespace clipboard_monitor
