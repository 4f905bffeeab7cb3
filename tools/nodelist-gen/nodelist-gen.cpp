// nodelist-gen: writes a sample distribution nodelist of a given day, or the
// nodediff that turns the list of the week before into it. Each list is a
// fixed function of its date, so a list and a diff made by separate calls fit
// together, and applying the diff gives exactly the list of its day. The CRC
// in the first line is the CRC-16 (XMODEM form) of everything after that line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxNodes = 3000;
constexpr int kNodesPerNet = 25;

const char* const kWeekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                 "Monday",   "Tuesday", "Wednesday"};  // 1970-01-01 was a Thursday
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kTowns[] = {"Aldham", "Brockton", "Carwick",   "Dunmere", "Eastley", "Fenwold",
                              "Garth",  "Holloway", "Ivybridge", "Jesmond", "Kelso",   "Lydford"};
const char* const kBoards[] = {"The_Lighthouse", "Midnight_Express", "Byte_Barn",    "Echo_Chamber",
                               "Silicon_Shack",  "Modem_Manor",      "Packet_Place", "Data_Den",
                               "Node_Nest",      "Fido_Farm",        "Relay_Room",   "Wire_Works"};
const int kSpeeds[] = {2400, 9600, 14400, 28800, 33600};

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int days_in_year(int y) {
  return leap(y) ? 366 : 365;
}

// Days from 1970-01-01 to the first of January of `y`.
long jan1(int y) {
  long days = 0;
  for (int i = 1970; i < y; ++i) days += days_in_year(i);
  for (int i = y; i < 1970; ++i) days -= days_in_year(i);
  return days;
}

long floor_div(long a, long b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::uint16_t crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= static_cast<std::uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::string strf(const char* format, long a, long b = 0, long c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// The lines of the list of day `day` of `year` (without line ends), its
// first line carrying the CRC of the rest.
std::vector<std::string> make_list(int year, int day, int nodes) {
  const long abs_day = jan1(year) + day - 1;
  const long week = floor_div(abs_day, 7);
  int month = 0, mday = day;
  while (true) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int len = lengths[month] + (month == 1 && leap(year) ? 1 : 0);
    if (mday <= len) break;
    mday -= len;
    ++month;
  }

  std::vector<std::string> lines;
  lines.push_back("");  // the first line comes last, when the CRC is known
  lines.push_back(";A");
  lines.push_back(";A DemoNet Nodelist: a made-up network for trying VEK out");
  lines.push_back(";A");
  lines.push_back(";S Every system, number and name in this list is invented.");
  lines.push_back(";S");
  lines.push_back("Zone,9,DemoNet_Zone_9,Aldham,Zone_Coordinator,000-9-555-0100,33600,CM,XA,V34");
  for (int k = 1; k <= nodes; ++k) {
    const int net = (k - 1) / kNodesPerNet + 1;
    if ((k - 1) % kNodesPerNet == 0) {
      lines.push_back(strf("Host,%ld,Net_%ld_Host,", 100 + net, 100 + net) + kTowns[net % 12] +
                      "," + strf("Coordinator_%ld,000-9-%03ld-0100,33600,CM", net, 100 + net));
    }
    // Each node changes every ten weeks, staggered so that about a tenth
    // change each week, and is missing for a stretch now and then.
    const long version = floor_div(week + k, 10);
    if (floor_div(week + 3L * k, 13) % 6 == 0) continue;
    std::string keyword = (version + k) % 17 == 0 ? "Down" : (version + k) % 23 == 0 ? "Hold" : "";
    std::string line = keyword + strf(",%ld,", (k - 1) % kNodesPerNet + 1) +
                       kBoards[(k * 7 + version) % 12] + "," + kTowns[(k + net) % 12] +
                       strf(",Sysop_%ld,000-9-%03ld-", k, 100 + net) + strf("%04ld,", 1000 + k) +
                       strf("%ld,", kSpeeds[(k + version) % 5]) +
                       ((k + version) % 3 == 0 ? "XA" : "CM,XA");
    lines.push_back(line);
  }

  std::string body;
  for (std::size_t i = 1; i < lines.size(); ++i) body += lines[i] + "\r\n";
  lines[0] = std::string(";A DemoNet Nodelist for ") + kWeekdays[((abs_day % 7) + 7) % 7] + ", " +
             kMonths[month] + strf(" %ld, %ld -- Day number %03ld : ", mday, year, day) +
             strf("%05ld", crc16(body));
  return lines;
}

// The nodediff commands that turn `from` into `to`: a longest common
// subsequence of whole lines, the rest deleted and added.
std::vector<std::string> make_diff(const std::vector<std::string>& from,
                                   const std::vector<std::string>& to) {
  const std::size_t n = from.size(), m = to.size();
  std::vector<std::uint16_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return lcs[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = from[i] == to[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));

  std::vector<std::string> out{from[0]};
  char op = 0;
  std::size_t count = 0;
  std::vector<std::string> added;
  auto flush = [&] {
    if (count == 0) return;
    out.push_back(std::string(1, op) + std::to_string(count));
    out.insert(out.end(), added.begin(), added.end());
    added.clear();
    count = 0;
  };
  auto emit = [&](char next, const std::string* line) {
    if (next != op) flush();
    op = next;
    ++count;
    if (line != nullptr) added.push_back(*line);
  };
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && from[i] == to[j]) {
      emit('C', nullptr);
      ++i, ++j;
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      emit('D', nullptr);
      ++i;
    } else {
      emit('A', &to[j]);
      ++j;
    }
  }
  flush();
  return out;
}

bool write_dos(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& l : lines) data += l + "\r\n";
  data += '\x1a';
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  f.close();
  if (!f) std::fprintf(stderr, "nodelist-gen: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

int usage(FILE* to) {
  std::fprintf(to,
               "Usage: nodelist-gen [--nodes N] list YEAR DAY FILE\n"
               "       nodelist-gen [--nodes N] diff YEAR DAY FILE\n"
               "  list: the sample nodelist of day DAY (1-366) of YEAR\n"
               "  diff: the nodediff of day DAY, which turns the list of seven days\n"
               "        earlier (last year's, in the first week) into the list of DAY\n"
               "  --nodes N: systems in the list (1-%d, default 120)\n",
               kMaxNodes);
  return to == stdout ? 0 : 2;
}

bool read_int(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 120;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return usage(stdout);
    if (std::strcmp(argv[i], "--nodes") == 0 && i + 1 < argc) {
      if (!read_int(argv[++i], 1, kMaxNodes, nodes)) return usage(stderr);
      continue;
    }
    args.push_back(argv[i]);
  }
  int year = 0, day = 0;
  if (args.size() != 4 || (args[0] != "list" && args[0] != "diff") ||
      !read_int(args[1].c_str(), 1980, 2107, year) || !read_int(args[2].c_str(), 1, 366, day))
    return usage(stderr);
  if (day > days_in_year(year)) {
    std::fprintf(stderr, "nodelist-gen: %d has no day %d\n", year, day);
    return 2;
  }
  std::vector<std::string> list = make_list(year, day, nodes);
  if (args[0] == "list") return write_dos(args[3], list) ? 0 : 1;

  int from_year = year, from_day = day - 7;
  if (from_day < 1) from_day += days_in_year(--from_year);
  return write_dos(args[3], make_diff(make_list(from_year, from_day, nodes), list)) ? 0 : 1;
}
