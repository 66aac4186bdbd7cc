# Settings of the build. Every value is compiled into one generated header, build_settings.h.
# Hosts are host[:port]; the defaults point at the stand-in service on loopback (scripts/run starts it).
set(VELNOR_HOST_CN "127.0.0.1:18443" CACHE STRING "Service host of the China area")
set(VELNOR_HOST_OVERSEAS "127.0.0.1:18444" CACHE STRING "Service host of the overseas area")
set(VELNOR_HOST_TEST "127.0.0.1:18445" CACHE STRING "Service host in debug mode")
set(VELNOR_AUDIO_HOST "127.0.0.1" CACHE STRING "Audio server host")
set(VELNOR_AUDIO_HOST_TEST "127.0.0.1" CACHE STRING "Audio server host in debug mode")
set(VELNOR_AUDIO_PORT "8701" CACHE STRING "Audio server port")
set(VELNOR_WEBSITE "https://127.0.0.1:18443" CACHE STRING "The maker's web site (privacy pages)")
set(VELNOR_WECHAT_APPID "wx0000000000000000" CACHE STRING "WeChat open-platform application id")
set(VELNOR_WECHAT_QR_HOST "127.0.0.1:18446" CACHE STRING "Host of WeChat's QR-connect page (https)")
set(VELNOR_WECHAT_POLL_HOST "127.0.0.1:18447" CACHE STRING "Host of WeChat's long-poll login status (https)")
set(VELNOR_GOOGLE_CLIENT_ID "velnor-desktop.apps.example" CACHE STRING "Google OAuth client id")
set(VELNOR_EMAILCODE_APPTEXT "VelnorStandinApp" CACHE STRING "16-character app text that begins the e-mail code key")
set(VELNOR_DEVICECODE_KEY "VelnorStandinDeviceCodeKey000032" CACHE STRING "32-character key of printed device codes")
set(VELNOR_BOT_UPLOAD_LIMIT_MIB "100" CACHE STRING "Largest file, in MiB, the service takes as a bot chat attachment")
# Service paths that are agreed with the maker's service rather than fixed by it (each starts with "/")
set(VELNOR_DISABLE_SIM_PATH "/backend/disablesim" CACHE STRING "Path that disables a pen's 4G card (query \"iccid\"; a refresh enables it again)")
set(VELNOR_DEFAULT_ACCOUNT_PASSWORD "708294" CACHE STRING "Default password of back-office accounts: a new password may not be this one")
# Push-messaging options
set(VELNOR_PUSH_API_KEY "AIzaStandinKey0000000000000000000000000" CACHE STRING "Push-messaging web API key (39 characters)")
set(VELNOR_PUSH_APP_ID "1:000000000000:web:0000000000000000" CACHE STRING "Push-messaging application id")
set(VELNOR_PUSH_SENDER_ID "000000000000" CACHE STRING "Push-messaging sender number")
set(VELNOR_PUSH_PROJECT_ID "velnor-standin" CACHE STRING "Push-messaging project id")
set(VELNOR_PUSH_AUTH_DOMAIN "velnor-standin.example" CACHE STRING "Push-messaging authentication domain")
set(VELNOR_PUSH_STORAGE_BUCKET "velnor-standin.example" CACHE STRING "Push-messaging storage bucket")

string(LENGTH "${VELNOR_EMAILCODE_APPTEXT}" _len)
if(NOT _len EQUAL 16)
  message(FATAL_ERROR "VELNOR_EMAILCODE_APPTEXT must be 16 characters")
endif()
if(NOT VELNOR_DISABLE_SIM_PATH MATCHES "^/[^?#]*$")
  message(FATAL_ERROR "VELNOR_DISABLE_SIM_PATH must be a path starting with /, without query")
endif()
string(LENGTH "${VELNOR_DEVICECODE_KEY}" _len)
if(NOT _len EQUAL 32)
  message(FATAL_ERROR "VELNOR_DEVICECODE_KEY must be 32 characters")
endif()

# VELNOR_TRUSTED_CA names a PEM file of one more certificate authority that every request and the
# web view then trust (the stand-in's test authority). Whoever sets the program's environment could
# read its traffic that way, so only builds made for tests and the run command honour it; a
# release configuration never does.
option(VELNOR_ENV_TRUSTED_CA "Honour VELNOR_TRUSTED_CA (builds for tests and scripts/run only)" OFF)
if(VELNOR_ENV_TRUSTED_CA AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  message(FATAL_ERROR "VELNOR_ENV_TRUSTED_CA is for builds made for tests; a ${CMAKE_BUILD_TYPE} build must leave it off")
endif()

set(VELNOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${VELNOR_GENERATED_DIR}/build_settings.h @ONLY)
