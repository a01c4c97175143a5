#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// The program's fixed values. There is no configuration file and no command line: the service
// host and the bundle identifier are set when the program is built, everything else is here.
namespace Config {

// Base address of every REST request: https://<host>/api/mobile/v1. Built once per process.
QUrl apiBaseURL();

inline constexpr double requestTimeout = 20.0;
inline constexpr double refreshSkew = 60.0;
inline constexpr double blfPollSeconds = 5.0;
inline constexpr std::int64_t pageSize = 50;
inline constexpr std::int64_t sipDefaultExpires = 3600;
inline constexpr std::int64_t sipExpiresMin = 60;
inline constexpr std::int64_t sipExpiresMax = 3600;
inline constexpr const char *pairingURLPrefix = "redevovavir://pair";
inline constexpr const char *marketingVersion = "1.0.12";
inline constexpr const char *buildNumber = "1";
// Shown to the user; deliberately not built from marketingVersion and buildNumber.
inline constexpr const char *versionLabel = "1.0.12 (6)";
// The service expects this platform name at sign-in and pairing.
inline constexpr const char *authPlatform = "ios";
QString bundleIdentifier();
inline constexpr const char *productName = "Brivane Softphone";
// Sent as the REST User-Agent, announced over SIP, first line of the exported log.
inline constexpr const char *userAgent = "RedevovAvir/1.0.12 (macOS)";
inline constexpr std::int64_t maxDialDigits = 64;
inline constexpr std::int64_t callerIDMaxLength = 15;
inline constexpr std::int64_t smsImageMaxBytes = 1000000;
inline constexpr std::int64_t smsFileMaxBytes = 5 * 1024 * 1024;
inline constexpr std::int64_t smsBodyMax = 1600;
inline constexpr std::int64_t cannedBodyMax = 1000;
inline constexpr std::int64_t cannedLabelMax = 40;
inline constexpr std::int64_t autoReplyKeywordMax = 24;
inline constexpr std::int64_t cannedCountdownAt = 100;
inline constexpr std::int64_t chatFileMaxBytes = 100 * 1024 * 1024;
inline constexpr std::int64_t chatFileMaxCount = 10;
inline constexpr std::int64_t mediaCacheBytes = 200 * 1024 * 1024;
inline constexpr std::int64_t localRetentionDays = 91;
inline constexpr double deviceRegisterInterval = 86400.0;
inline constexpr double pendingInviteTimeout = 30.0;
inline constexpr double endedCallVisibleSeconds = 1.5;
inline constexpr double voicemailURLRefreshSeconds = 3000.0;

// The privacy policy page on the service's web site: "/privacy" for exactly "fr",
// "/en/privacy" for any other code.
QUrl privacyURL(const QString &language);

// The registration expiry to request: 3600 when absent, else brought into 60...3600.
std::int64_t clampedExpires(std::optional<std::int64_t> expires);

} // namespace Config
