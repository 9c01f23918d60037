/*
 * Warns about messages to unknown addresses at most once per sender, printing the address with
 * unprintable bytes escaped.
 */
#include "server/UnknownAddressHint.h"

#include <cstdio>

#include "server/DatagramSocket.h"

namespace dorvu {

bool UnknownAddressHint::firstFrom(uint32_t senderAddress)
{
    for (size_t i = 0; i < count_; ++i) {
        if (told_[i] == senderAddress)
            return false;
    }
    // Once the list is full, new senders get false and are never recorded, so they are never
    // hinted.
    if (count_ == told_.size())
        return false;
    told_[count_++] = senderAddress;
    return true;
}

void printUnknownAddressHint(const char* address, uint32_t senderAddress)
{
    // At most 40 characters of the address, each printable or escaped.
    char shown[4 * 40 + 4];
    size_t used = 0;
    const char* p = address;
    for (int n = 0; *p != '\0' && n < 40; ++p, ++n) {
        const auto byte = static_cast<unsigned char>(*p);
        // Quotes and backslashes are escaped too, so the quoted address in the warning stays
        // unambiguous.
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            shown[used++] = static_cast<char>(byte);
        else
            used += static_cast<size_t>(
                std::snprintf(shown + used, sizeof shown - used, "\\x%02X", byte));
    }
    if (*p != '\0')
        used += static_cast<size_t>(std::snprintf(shown + used, sizeof shown - used, "..."));
    shown[used] = '\0';
    std::printf("WARNING: dorvuServer ignores messages to \"%s\" from %s: the addresses it "
                "understands are \"server\", \"listener\" and \"object\", or \"/server\", "
                "\"/listener\" and \"/object\" (this is said once per sender)\n",
                shown, addressText(senderAddress).text);
}

} // namespace dorvu
