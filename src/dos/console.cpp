#include "dos/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "dos/ascii.h"
#include "dos/env.h"

namespace vek::dos {

namespace {

void write_fd(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

const char* unicode_of(unsigned char c) {
  switch (c) {
    case 0xC9:
      return "\u2554";  // ╔
    case 0xCD:
      return "\u2550";  // ═
    case 0xBB:
      return "\u2557";  // ╗
    case 0xBA:
      return "\u2551";  // ║
    case 0xC8:
      return "\u255A";  // ╚
    case 0xBC:
      return "\u255D";  // ╝
    case 0xFE:
      return "\u25A0";  // ■
    case 0xFB:
      return "\u221A";  // √
    default:
      return nullptr;
  }
}

// The same characters in ASCII, for a console whose character set is not
// UTF-8 (cron mails in the C locale are read as UTF-8, where a raw CP437
// byte is invalid).
char ascii_of(unsigned char c) {
  switch (c) {
    case 0xC9:
    case 0xBB:
    case 0xC8:
    case 0xBC:
      return '+';
    case 0xCD:
      return '-';
    case 0xBA:
      return '|';
    case 0xFE:
      return '*';
    case 0xFB:
      return 'v';
    default:
      return static_cast<char>(c);
  }
}

bool is_c0(unsigned char u) {
  return u < 0x20 || u == 0x7F;
}

// The UTF-8 form of U+0080..U+009F: C2 followed by 80..9F.
bool c1_at(const std::string& text, std::string::size_type i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void append_hex(std::string& out, unsigned char u) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[u >> 4];
  out += digits[u & 0x0F];
}

// escape_controls, with `keep` naming one more control byte that passes.
std::string escaped(const std::string& text, C1 c1, char keep) {
  std::string out;
  out.reserve(text.size());
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    if (is_c0(u) && text[i] != '\t' && text[i] != keep) {
      append_hex(out, u);
    } else if (c1 == C1::Escape && c1_at(text, i)) {
      append_hex(out, u);
      append_hex(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

bool has_c1(const std::string& text) {
  for (std::string::size_type i = text.find('\xC2'); i != std::string::npos;
       i = text.find('\xC2', i + 1)) {
    if (c1_at(text, i)) return true;
  }
  return false;
}

// What reaches standard output or error: VEK's own line ends stay. The
// locale is asked only for a text it could change, one with a C1 control.
std::string console_bytes(const std::string& text) {
  return escaped(text, has_c1(text) && utf8_console() ? C1::Escape : C1::Keep, '\n');
}

}  // namespace

std::string escape_controls(const std::string& text, C1 c1) {
  return escaped(text, c1, '\t');
}

namespace {

// The environment's own test: the name of the locale it sets.
bool utf8_locale_name() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string s = ascii_upper(std::string(v));
    return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace

bool utf8_console() {
  // Asked again only when the environment names another locale.
  static std::optional<std::string> asked_for;
  static bool utf8 = false;
  std::string now;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
    const char* v = std::getenv(name);
    now += (v != nullptr ? v : "") + std::string(1, '\0');
  }
  if (asked_for == now) return utf8;
  asked_for = now;
  // The character set of the locale the environment names; VEK's own stays
  // as it was, so that no byte test elsewhere reads by another locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::string(nl_langinfo(CODESET)) == "UTF-8";
    std::setlocale(LC_CTYPE, saved.c_str());
  } else {
    // A locale named but not generated on this machine.
    utf8 = utf8_locale_name();
  }
  return utf8;
}

std::string console_text(const std::string& cp437) {
  std::string out;
  if (!utf8_console()) {
    for (char c : cp437) out += ascii_of(static_cast<unsigned char>(c));
    return out;
  }
  for (char c : cp437) {
    const char* u = unicode_of(static_cast<unsigned char>(c));
    if (u != nullptr)
      out += u;
    else
      out += c;
  }
  return out;
}

void write_banner(const std::string& cp437) {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  write_fd(fd, console_text(cp437));
  ::close(fd);
}

void ignore_broken_pipes() {
  signal(SIGPIPE, SIG_IGN);
}

void ignore_file_size_limit_signal() {
  signal(SIGXFSZ, SIG_IGN);
}

void write_stdout(const std::string& text) {
  write_fd(1, console_bytes(text));
}
void write_stderr(const std::string& text) {
  write_fd(2, console_bytes(text));
}

LocalTime local_now() {
  return env().local_now();
}

}  // namespace vek::dos
