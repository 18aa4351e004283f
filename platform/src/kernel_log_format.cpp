// The text of a console message: printf conversions over pointer-sized
// arguments, each read as the type its conversion names.
#include <platform/kernel.h>
#include <platform/sim.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Appends one conversion, taking its argument as the conversion's own type.
void appendConversion(std::string& out, const std::string& spec, char length, char conv,
                      _Vx_usr_arg_t arg) {
    // A width or precision can reach 4096, so snprintf may want more than this buffer holds; it
    // then truncates and returns the full length, which the append at the end clamps. For example,
    // "%200d" gives n = 200, and only 127 characters are kept.
    char buf[128];
    int n = 0;
    switch (conv) {
        case 'd':
        case 'i':
            // Length 'L' stands for long long (from ll, q or j) and 'l' for long (from l, z, t or
            // L); h and hh leave no length, so the argument goes in as int.
            if (length == 'L')
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(arg));
            else if (length == 'l')
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<long>(arg));
            else
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<int>(arg));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == 'L')
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(arg));
            else if (length == 'l')
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long>(arg));
            else
                n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned>(arg));
            break;
        case 'c':
            n = snprintf(buf, sizeof buf, spec.c_str(), static_cast<int>(arg));
            break;
        case 'p':
            n = snprintf(buf, sizeof buf, spec.c_str(), reinterpret_cast<void*>(arg));
            break;
        // Strings are not bounded by buf: the length is measured with a null buffer first, then
        // written into a string with room for the terminator, which the resize drops.
        case 's': {
            const char* s = reinterpret_cast<const char*>(arg);
            if (s == nullptr) s = "(null)";
            int size = snprintf(nullptr, 0, spec.c_str(), s);
            // An empty result (an empty string with no width) appends nothing.
            if (size > 0) {
                std::string tmp(static_cast<size_t>(size) + 1, '\0');
                snprintf(&tmp[0], tmp.size(), spec.c_str(), s);
                tmp.resize(static_cast<size_t>(size));
                out += tmp;
            }
            return;
        }
        // The spec is ignored here and the whole word is printed as a signed long.
        default:  // floating point is not supported: the raw word is shown
            n = snprintf(buf, sizeof buf, "%ld", static_cast<long>(arg));
            break;
    }
    if (n > 0)
        out.append(buf,
                   static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

namespace platform {

std::string formatLog(const char* fmt, const _Vx_usr_arg_t* args, int nargs) {
    std::string out;
    if (fmt == nullptr) return out;
    int next = 0;
    // Arguments past nargs read as 0, so "%d %d" with one argument prints the second as 0.
    auto take = [&]() -> _Vx_usr_arg_t { return next < nargs ? args[next++] : 0; };
    for (const char* p = fmt; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        while (*p != '\0' && strchr("-+ #0", *p) != nullptr) spec += *p++;
        // Reads a width or precision: '*' takes an argument clamped to ±limit, and digits stop
        // growing at limit, so "%99999d" becomes "%4096d". A zero is only kept after '.', so "%.d"
        // becomes "%.0d".
        auto number = [&](int limit) {
            if (*p == '*') {
                long v = static_cast<long>(take());
                ++p;
                if (v < -limit) v = -limit;
                if (v > limit) v = limit;
                spec += std::to_string(v);
                return;
            }
            long v = 0;
            while (*p >= '0' && *p <= '9') {
                v = v * 10 + (*p++ - '0');
                if (v > limit) v = limit;
            }
            if (v > 0 || spec.back() == '.') spec += std::to_string(v);
        };
        number(4096);
        if (*p == '.') {
            spec += *p++;
            number(4096);
        }
        char length = 0;
        // h and hh are dropped, because the argument is cast to int or unsigned anyway.
        if (*p == 'h') {
            ++p;
            if (*p == 'h') ++p;
        } else if (*p == 'l') {
            ++p;
            length = 'l';
            if (*p == 'l') {
                ++p;
                length = 'L';
            }
        } else if (*p == 'z' || *p == 't' || *p == 'j' || *p == 'q' || *p == 'L') {
            length = *p == 'q' || *p == 'j' ? 'L' : 'l';
            ++p;
        }
        char conv = *p;
        // A format that ends mid-conversion is copied as text from its '%'.
        if (conv == '\0') {
            out.append(start);
            break;
        }
        ++p;
        if (strchr("diuxXocsp", conv) != nullptr) {
            if (length == 'l') spec += 'l';
            if (length == 'L') spec += "ll";
            spec += conv;
            // Every 'l' is stripped, so %lc and %ls are printed as narrow %c and %s.
            if (conv == 'p' || conv == 'c' || conv == 's') {
                // their own type needs no length modifier
                std::string clean;
                for (char ch : spec)
                    if (ch != 'l') clean += ch;
                spec = clean;
            }
            appendConversion(out, spec, length, conv, take());
        } else if (strchr("feEgGaA", conv) != nullptr) {
            appendConversion(out, spec, length, conv, take());
        } else if (conv == 'n') {
            // Consumes its argument, so the conversions after it stay aligned with theirs.
            take();  // never written through
        } else {
            // An unknown conversion is copied as written, from '%' through its letter, and takes
            // no argument.
            out.append(start, static_cast<size_t>(p - start));
        }
    }
    return out;
}

}  // namespace platform
