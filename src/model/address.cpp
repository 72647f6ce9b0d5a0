#include "model/address.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

#include "model/text.h"

namespace keldrun {

namespace {

// A part of an address as far as the decimal number goes; numbers beyond the
// 32-bit range stop at its limit instead of wrapping into another address.
std::int32_t readPart(std::string_view text) {
    const long long value = readDecimal(text);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

unsigned asUnsigned(std::int32_t part) { return static_cast<unsigned>(part); }

bool addressLess(const AreaLink& link, const NetAddress& address) {
    return compareAddress(&link.address, &address) < 0;
}

}  // namespace

void parseAddress(std::string_view text, NetAddress& target) {
    std::string_view rest = text;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        target.zone = readPart(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        target.net = readPart(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    if (const auto dot = rest.find('.'); dot != std::string_view::npos)
        target.point = readPart(rest.substr(dot + 1));
    else
        target.point = 0;
    if (rest.empty() || rest.front() != '.') target.node = readPart(rest);
}

const char* readPlainAddressPrefix(const char* p, const char* const end, NetAddress& target) {
    // Each part holds 1 to 9 digits, so none can leave the 32-bit range; the
    // separators come as zone ':', net '/', point '.', in that order and each
    // at most once. Anything else takes the general way.
    auto number = [&p, end](std::int32_t& value) {
        const char* const start = p;
        std::uint32_t digits = 0;
        for (; p != end; ++p) {
            const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p) - '0');
            if (digit > 9) break;
            digits = digits * 10 + digit;
        }
        if (p == start || p - start > 9) return false;
        value = static_cast<std::int32_t>(digits);
        return true;
    };
    NetAddress address = target;
    std::int32_t value = 0;
    if (!number(value)) return nullptr;
    if (p != end && *p == ':') {
        address.zone = value;
        ++p;
        if (!number(value)) return nullptr;
    }
    if (p != end && *p == '/') {
        address.net = value;
        ++p;
        if (!number(value)) return nullptr;
    }
    address.node = value;
    address.point = 0;
    if (p != end && *p == '.') {
        ++p;
        if (!number(address.point)) return nullptr;
    }
    target = address;
    return p;
}

bool readPlainAddress(std::string_view text, NetAddress& target) {
    if (text.empty()) return false;   // an empty view may point nowhere
    const char* const end = text.data() + text.size();
    NetAddress address = target;
    // end is no null pointer here, so a refused text never equals it.
    if (readPlainAddressPrefix(text.data(), end, address) != end) return false;
    target = address;
    return true;
}

namespace {

// One part of a node address: 1 to 5 digits, at most 65535. Consumes it.
bool takeNodePart(std::string_view& text, std::int32_t& part) {
    std::size_t n = 0;
    std::int32_t value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        if (++n > 5) return false;
        value = value * 10 + (text[n - 1] - '0');
    }
    if (n == 0 || value > 65535) return false;
    text.remove_prefix(n);
    part = value;
    return true;
}

// Consumes the separator when it comes next.
bool takeSeparator(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool readNodeAddress(std::string_view text, NetAddress& target) {
    NetAddress address = target;
    std::string_view rest = text;
    const bool zone = rest.find(':') != std::string_view::npos;
    const bool net = rest.find('/') != std::string_view::npos;
    if (zone && !net) return false;
    if (zone && !(takeNodePart(rest, address.zone) && takeSeparator(rest, ':'))) return false;
    if (net && !(takeNodePart(rest, address.net) && takeSeparator(rest, '/'))) return false;
    if (!takeNodePart(rest, address.node)) return false;
    address.point = 0;
    if (!rest.empty() && !(takeSeparator(rest, '.') && takeNodePart(rest, address.point) &&
                           rest.empty()))
        return false;
    target = address;
    return true;
}

bool addressFits(std::string_view text) {
    auto fits = [](std::string_view part) {
        const long long value = readDecimal(part);
        return value >= 0 && value <= INT32_MAX;
    };
    std::string_view rest = text;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        if (!fits(rest.substr(0, colon))) return false;
        rest.remove_prefix(colon + 1);
    }
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        if (!fits(rest.substr(0, slash))) return false;
        rest.remove_prefix(slash + 1);
    }
    if (const auto dot = rest.find('.'); dot != std::string_view::npos &&
                                         !fits(rest.substr(dot + 1)))
        return false;
    return rest.empty() || rest.front() == '.' || fits(rest);
}

NetAddress parseFullAddress(std::string_view text) {
    NetAddress address;
    parseAddress(text, address);
    return address;
}

namespace {

// Writes a part as an unsigned decimal number at p; returns the end.
char* putPart(char* p, std::int32_t part) {
    // Zones, nets and nodes are mostly short: up to four digits without a
    // division loop.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const unsigned value = asUnsigned(part);
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    if (value < 100) {
        std::memcpy(p, pairs + 2 * value, 2);
        return p + 2;
    }
    if (value < 1000) {
        *p = static_cast<char>('0' + value / 100);
        std::memcpy(p + 1, pairs + 2 * (value % 100), 2);
        return p + 3;
    }
    if (value < 10000) {
        std::memcpy(p, pairs + 2 * (value / 100), 2);
        std::memcpy(p + 2, pairs + 2 * (value % 100), 2);
        return p + 4;
    }
    return std::to_chars(p, p + 10, value).ptr;
}

// The longest address text: four parts of ten digits and three separators.
constexpr std::size_t MaxAddressText = 43;

// Writes the address in its compact form at p; returns the end.
char* putAddress(char* p, const NetAddress& address) {
    if (address.zone != -1) {
        p = putPart(p, address.zone);
        *p++ = ':';
        p = putPart(p, address.net);
        *p++ = '/';
        p = putPart(p, address.node);
    } else if (address.net != -1) {
        p = putPart(p, address.net);
        *p++ = '/';
        p = putPart(p, address.node);
    } else if (address.node != -1) {
        p = putPart(p, address.node);
    } else if (address.point == 0) {
        // Same node as the entry before, but no point: ".0" keeps it apart
        // from that entry's point when the list is read back.
        *p++ = '.';
        *p++ = '0';
    }
    if (address.point != 0) {
        *p++ = '.';
        p = putPart(p, address.point);
    }
    return p;
}

}  // namespace

// Addresses are written by the hundred thousand into the tosser's file: each
// is put together in a buffer and appended at once, without printf.
void appendAddress(std::string& text, const NetAddress& address) {
    char buffer[MaxAddressText];
    text.append(buffer, static_cast<std::size_t>(putAddress(buffer, address) - buffer));
}

std::string formatAddress(const NetAddress& address) {
    std::string text;
    appendAddress(text, address);
    return text;
}

std::string formatAddress4D(const NetAddress& address) {
    std::string text;
    appendAddress4D(text, address);
    return text;
}

void appendAddress4D(std::string& text, const NetAddress& address) {
    char buffer[48];
    char* p = putPart(buffer, address.zone);
    *p++ = ':';
    p = putPart(p, address.net);
    *p++ = '/';
    p = putPart(p, address.node);
    *p++ = '.';
    p = putPart(p, address.point);
    text.append(buffer, static_cast<std::size_t>(p - buffer));
}

NetAddress compactAddress(const NetAddress& address, const NetAddress& reference,
                          bool keepNet) {
    NetAddress result = address;
    if (address.zone != reference.zone) return result;
    result.zone = -1;
    if (!keepNet && address.net == reference.net) {
        result.net = -1;
        if (address.node == reference.node) result.node = -1;
    }
    return result;
}

void fillAddress(NetAddress& address, const NetAddress& reference) {
    if (address.zone != -1) return;
    address.zone = reference.zone;
    if (address.net != -1) return;
    address.net = reference.net;
    if (address.node != -1) return;
    address.node = reference.node;
}

namespace {
std::uint64_t additions = 0;
}  // namespace

std::uint64_t AddressList::additionCount() { return additions; }

int AddressList::insertSorted(const NetAddress& address, std::uint16_t state) {
    if (sorted_) {
        // Lists are mostly read in ascending order: the end is the usual place.
        if (entries_.empty() || compareAddress(&entries_.back().address, &address) < 0) {
            ++additions;
            entries_.push_back(AreaLink{address, state});
            return 0;
        }
        auto it = std::lower_bound(entries_.begin(), entries_.end(), address, addressLess);
        if (it != entries_.end() && compareAddress(&it->address, &address) == 0) return 1;
        ++additions;
        entries_.insert(it, AreaLink{address, state});
        return 0;
    }
    // A list kept in file order: the address may stand anywhere, so the whole
    // list is searched before the first greater entry takes the new one.
    if (findAddress(address) != nullptr) return 1;
    ++additions;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const AreaLink& link) {
        return compareAddress(&link.address, &address) > 0;
    });
    entries_.insert(it, AreaLink{address, state});
    return 0;
}

void AddressList::insertAll(std::vector<AreaLink> entries, bool combineStates) {
    auto less = [](const AreaLink& a, const AreaLink& b) { return a.address < b.address; };
    // Lines the program wrote itself are in order already.
    if (!std::is_sorted(entries.begin(), entries.end(), less))
        std::stable_sort(entries.begin(), entries.end(), less);
    // An address given twice is kept once, in place.
    auto kept = entries.begin();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (kept != entries.begin() && std::prev(kept)->address == entry->address) {
            if (combineStates) std::prev(kept)->state |= entry->state;
            continue;
        }
        *kept++ = *entry;
    }
    entries.erase(kept, entries.end());
    mergeAscending(std::move(entries));
}

void AddressList::insertAll(AddressList&& other, bool combineStates) {
    if (!other.sorted_) {
        insertAll(std::move(other.entries_), combineStates);
    } else {
        // An ascending list holds each address once already.
        mergeAscending(std::move(other.entries_));
    }
    other.clear();
}

void AddressList::mergeAscending(std::vector<AreaLink> entries) {
    if (!sorted_) {
        // A list kept in file order takes them one by one (own addresses:
        // a handful).
        for (const AreaLink& entry : entries) insertSorted(entry.address, entry.state);
        return;
    }
    if (entries_.empty()) {
        additions += entries.size();
        entries_ = std::move(entries);
        return;
    }
    // Both ascending: one pass, written in place behind each other.
    std::vector<AreaLink> merged(entries_.size() + entries.size());
    AreaLink* out = merged.data();
    const AreaLink* present = entries_.data();
    const AreaLink* const presentEnd = present + entries_.size();
    for (const AreaLink& entry : entries) {
        while (present != presentEnd && present->address < entry.address) *out++ = *present++;
        if (present != presentEnd && present->address == entry.address) continue;
        *out++ = entry;
    }
    out = std::copy(present, presentEnd, out);
    merged.resize(static_cast<std::size_t>(out - merged.data()));
    additions += merged.size() - entries_.size();
    entries_ = std::move(merged);
}

int AddressList::appendUnique(const NetAddress& address, std::uint16_t state) {
    if (findAddress(address) != nullptr) return 1;
    if (!entries_.empty() && compareAddress(&entries_.back().address, &address) > 0)
        sorted_ = false;
    entries_.push_back(AreaLink{address, state});
    return 0;
}

AreaLink* AddressList::findAddress(const NetAddress& address) {
    return const_cast<AreaLink*>(std::as_const(*this).findAddress(address));
}

const AreaLink* AddressList::findAddress(const NetAddress& address) const {
    if (sorted_) {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), address, addressLess);
        if (it != entries_.end() && compareAddress(&it->address, &address) == 0) return &*it;
        return nullptr;
    }
    for (const AreaLink& link : entries_)
        if (compareAddress(&link.address, &address) == 0) return &link;
    return nullptr;
}

int AddressList::removeAddress(const NetAddress& address) {
    const AreaLink* link = findAddress(address);
    if (link == nullptr) return 1;
    entries_.erase(entries_.begin() + (link - entries_.data()));
    if (entries_.size() < 2) sorted_ = true;
    return 0;
}

std::string formatAddressList(const AddressList& list, const NetAddress* reference) {
    return formatAddressList(list, AddressListForm{.start = reference});
}

std::string formatAddressList(const AddressList& list, const AddressListForm& form) {
    std::string text;
    appendAddressList(text, list, form);
    return text;
}

void appendAddressList(std::string& text, const AddressList& list, const AddressListForm& form) {
    // The entries are written into room for the longest entries, then
    // appended as one block. The room is kept from list to list: made anew
    // behind the text it would first be filled with zeros, some twenty
    // longest addresses for each of a hub's area lines.
    static std::string room;
    const std::size_t needed = list.size() * (form.prefix.size() + MaxAddressText + 1);
    if (room.size() < needed) room.resize(needed);
    char* const begin = room.data();
    char* p = begin;
    const NetAddress* previous = form.start;
    for (const AreaLink& link : list) {
        if (form.stateBits != 0 && !(link.state & form.stateBits)) continue;
        if (form.skip && link.address == *form.skip) continue;
        const NetAddress written =
            previous ? compactAddress(link.address, *previous, form.keepNet) : link.address;
        p = std::copy(form.prefix.begin(), form.prefix.end(), p);
        p = putAddress(p, written);
        *p++ = ' ';
        previous = &link.address;
        if (form.lastWritten) *form.lastWritten = link.address;
    }
    text.append(begin, static_cast<std::size_t>(p - begin));
}

}  // namespace keldrun
