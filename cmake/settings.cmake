# Built-in endpoints and keys. Release values are set by the packager; a test build
# points every endpoint at loopback. Nothing here is read from the environment.
set(VELLORAN_PRIMARY_API_ORIGIN "https://api.velloran.example" CACHE STRING "Primary API origin")
set(VELLORAN_BACKUP_API_ORIGIN "https://api2.velloran.example" CACHE STRING "Backup API origins (list, in race order)")
# The backups are raced only while the primary origin is this production origin.
set(VELLORAN_PRODUCTION_API_ORIGIN "https://api.velloran.example" CACHE STRING "Primary API origin of the production build")
set(VELLORAN_PLACEHOLDER_API_HOST "your-api-host.invalid" CACHE STRING "Host name that marks a template origin as not real")
set(VELLORAN_CONFIG_MIRRORS "https://cdn1.velloran.example/config/release_config.signed.json;https://cdn2.velloran.example/config/release_config.signed.json" CACHE STRING "Remote configuration mirrors (list)")
set(VELLORAN_CONFIG_KEY_RC1 "" CACHE STRING "Trusted Ed25519 public key rc1 (base64)")
set(VELLORAN_CONFIG_KEY_RC2 "" CACHE STRING "Trusted Ed25519 public key rc2 (base64)")
set(VELLORAN_CONFIG_XOR_KEY "velloranpayload" CACHE STRING "Payload de-obfuscation key (15 lower-case letters)")
set(VELLORAN_CHAT_PRIMARY_ORIGIN "https://chat.velloran.example" CACHE STRING "Primary support-chat origin")
set(VELLORAN_CHAT_BACKUP_ORIGIN "https://chat2.velloran.example" CACHE STRING "Backup support-chat origin")
set(VELLORAN_CHAT_WEBSITE_TOKEN "vL7kQ2mN9pR4sT6wX8yZ3bC5" CACHE STRING "Support-chat website token (24 letters and digits)")
set(VELLORAN_SUPPORT_FALLBACK_URL "https://t.me/velloran_support" CACHE STRING "Fallback support link")
set(VELLORAN_TELEGRAM_WEB_HOST "t.me" CACHE STRING "Host of Telegram web links")
set(VELLORAN_CONTACT_BACKUP_URL "https://velloran.example/" CACHE STRING "Built-in backup web origin of the contact info")
set(VELLORAN_CONTACT_BACKUP_MIRROR_URL "https://pages.velloran.example/" CACHE STRING "Built-in backup mirror origin of the contact info")
set(VELLORAN_WEBSITE_ORIGIN "https://velloran.example" CACHE STRING "Website origin for invite links")
# Connectivity checks of the connection watchdog: a host (optionally host:port) answering 204
# on "/generate_204" over plain HTTP, asked through the local proxy; and a TCP endpoint that
# tells whether the internet is reachable without the tunnel.
set(VELLORAN_WATCHDOG_CHECK_HOST "connectivitycheck.gstatic.com" CACHE STRING "Watchdog connectivity-check host")
set(VELLORAN_WATCHDOG_DIRECT_HOST "223.5.5.5" CACHE STRING "Watchdog direct probe address")
set(VELLORAN_WATCHDOG_DIRECT_PORT "53" CACHE STRING "Watchdog direct probe port")
# Written into the core's document only, never contacted by the client itself: the platform
# vendor's push service (kept off the tunnel) and the failover group's connectivity check.
set(VELLORAN_PUSH_DOMAIN "push.apple.com" CACHE STRING "Push-notification service domain routed outside the tunnel")
set(VELLORAN_CONNECTIVITY_CHECK_URL "https://www.gstatic.com/generate_204" CACHE STRING "Connectivity-check URL of the failover group")
set(VELLORAN_APP_VERSION "${PROJECT_VERSION}" CACHE STRING "App version reported to the back end")

# Lists become a ";"-separated string in the header; code splits them.
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/velloran_build_settings.h @ONLY)
