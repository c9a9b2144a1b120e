// Every text the console shows in a message box, the status bar or the wait
// dialog, by id. The English text is the system's own; the Russian one comes
// from the translation files (context "Messages"), looked up by the window
// layer with the English text as the key.
#pragma once

namespace kestrel::console {

enum class Msg {
  kRegistryError,
  kLocalDatabaseError,
  kSqlServerError,
  kServiceNotRunning,
  kLocalConnectionError,
  kFirstLogon,
  kPasswordTooShort,
  kWrongPassword,
  kEnterVerification,
  kVerificationMismatch,
  kRemoteConnectionError,  // followed by the computer's name
  kLocalConnectCheck,
  kLocalConnectUnable,
  kStatusCannotConnect,
  kStatusLost,
  kStatusRestored,
  kServiceManagerError,
  kServiceAccessError,
  kServiceStopError,
  kServiceStartError,
  kWaitConnecting,
  kWaitStopping,
  kWaitStarting,
  kUpdateAvailable,
  kSelectProgram,
  kViewSetToDefault,
  kTooManyDetectedSites,
  kEnterDomain,
  kDuplicateDomain,
  kEnterHost,
  kDuplicateHost,
  kDuplicateSubnet,
  kEnterProtocol,
  kDuplicateProtocol,
  kHostNotResolved,
  kAddressListed,
  kPortListed,
  kAddProtocolPort,
  kConfirmDeleteObject,
  kConfirmDeleteSite,
  kSelectRule,
  kRuleAtBottom,
  kRuleAtTop,
  kConfirmDeleteRule,
  kPolicyAccepted,
  kCount
};

// The English text; never null.
const char* EnglishText(Msg id);

// The caption of the console's message boxes.
inline constexpr char kCaption[] = "Kestrel";

}  // namespace kestrel::console
