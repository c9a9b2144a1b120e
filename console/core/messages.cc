/*
 * Holds the English text of every message id in a table indexed by the enum's value. The table's
 * size is Msg::kCount, and its entries must stay in the enum's order, one text per id: a surplus
 * text fails to compile, while a missing one would leave a null entry at the end and shift later
 * texts onto the wrong ids. The window layer looks up the Russian text with the English text as
 * the key. So any change to a text here changes its key, and the text shows untranslated until the
 * translation files carry the new key.
 */
#include "console/core/messages.h"

#include <array>
#include <cstddef>

// Marks a text for the translation files without pulling in Qt here; the
// window layer translates it in the same context.
#define KESTREL_TRANSLATE_NOOP(context, text) text

namespace kestrel::console {
namespace {

// The macro expands to the bare literal, so the table is a constexpr array of pointers to string
// literals. The "Messages" context only marks the texts for extraction.
constexpr std::array<const char*, static_cast<size_t>(Msg::kCount)> kTexts = {
    KESTREL_TRANSLATE_NOOP("Messages",
                           "Windows registry error detected! You need to reinstall Kestrel!"),
    KESTREL_TRANSLATE_NOOP("Messages",
                           "Local database error. Please, check ODBC end registry settings."),
    KESTREL_TRANSLATE_NOOP("Messages",
                           "MS Sql Server database error, using local database for working!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Kestrel server service is not running. Try to start it?"),
    KESTREL_TRANSLATE_NOOP("Messages", "Local server connection error! Check DCOM settings."),
    KESTREL_TRANSLATE_NOOP(
        "Messages",
        "Hello! It is the first logon. You need to generate and enter your new password."),
    KESTREL_TRANSLATE_NOOP("Messages", "Password must be at least 8 symbols long"),
    KESTREL_TRANSLATE_NOOP("Messages", "Entered password is wrong, please try again..."),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, enter the same password for verification."),
    KESTREL_TRANSLATE_NOOP(
        "Messages", "Verification password does not match your new password, please, try again..."),
    KESTREL_TRANSLATE_NOOP("Messages", "Remote server connection error: "),
    KESTREL_TRANSLATE_NOOP("Messages", "Local server connect error! Check DCOM settings."),
    KESTREL_TRANSLATE_NOOP("Messages", "Local server connect error! Unable to restore connection!"),
    KESTREL_TRANSLATE_NOOP(
        "Messages",
        "Can not connect to 'Kestrel server' service! Please, check that service is running."),
    KESTREL_TRANSLATE_NOOP("Messages", "Lost connection to 'Kestrel server' service!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Connection to 'Kestrel server' service' restored"),
    KESTREL_TRANSLATE_NOOP("Messages", "Error accessing Windows service manager!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Error accessing Kestrel Server service!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Error stopping Kestrel Server service!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Error starting Kestrel Server service!"),
    KESTREL_TRANSLATE_NOOP("Messages", "Connecting Kestrel Server service..."),
    KESTREL_TRANSLATE_NOOP("Messages", "Stopping Kestrel Server service..."),
    KESTREL_TRANSLATE_NOOP("Messages", "Starting Kestrel Server service..."),
    KESTREL_TRANSLATE_NOOP(
        "Messages",
        "Attention! New update of program is available. Try to download and install it now?"),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, select program from the list."),
    KESTREL_TRANSLATE_NOOP(
        "Messages", "Interface settings are installed by default. Please, restart the program."),
    KESTREL_TRANSLATE_NOOP(
        "Messages",
        "Too many detected sites in database! Output stopped becouse this list do not represent "
        "self-descriptiveness. Please, use 'User sites' to add site to the rules manually."),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, enter domain name."),
    KESTREL_TRANSLATE_NOOP("Messages",
                           "Entered name is duplicated. Please, enter another domain name."),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, enter host name!"),
    KESTREL_TRANSLATE_NOOP("Messages",
                           "Entered name is duplicated. Please, enter another host name."),
    KESTREL_TRANSLATE_NOOP(
        "Messages", "Entered subnet is duplicated. Please, enter another subnet address and mask."),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, enter protocol name."),
    KESTREL_TRANSLATE_NOOP("Messages",
                           "Entered protocol is duplicated. Please, enter another protocol name."),
    KESTREL_TRANSLATE_NOOP("Messages", "Can not detect host IP address!"),
    KESTREL_TRANSLATE_NOOP("Messages", "This IP address already is in the list."),
    KESTREL_TRANSLATE_NOOP("Messages", "Entered port already is in the list."),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, add at least one protocol port."),
    KESTREL_TRANSLATE_NOOP(
        "Messages",
        "Do you want to delete selected object? This object will be deleted from all rules also."),
    KESTREL_TRANSLATE_NOOP("Messages", "Are you sure do delete that site?"),
    KESTREL_TRANSLATE_NOOP("Messages", "Please, select the rule first."),
    KESTREL_TRANSLATE_NOOP("Messages", "This rule is at down of the list."),
    KESTREL_TRANSLATE_NOOP("Messages", "This rule is at up of the list."),
    KESTREL_TRANSLATE_NOOP("Messages", "Are you sure you want to delete the selected rule?"),
    KESTREL_TRANSLATE_NOOP("Messages", "The new access policy is accepted!"),
};

}  // namespace

const char* EnglishText(Msg id) {
  // The id is converted to its underlying value. A cast value at or past kCount, including kCount
  // itself, gets the empty string rather than a read past the table.
  size_t i = static_cast<size_t>(id);
  return i < kTexts.size() ? kTexts[i] : "";
}

}  // namespace kestrel::console
