# Programs of the sync subsystem.

# The back-office client: command words (JSON) and the console upload run.
kelvo_tool(rirovizova_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/rirovizova_sync.cc DEPS kelvo_sync)

# The development back office (tests, the demo, the self-update tests). Its
# logic stays out of the product's libraries.
kelvo_library(kelvo_verdano_dev
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verdano_dev/backoffice.cc
  DEPS kelvo_base PkgConfig::HTTPLIB OpenSSL::Crypto Threads::Threads)
target_include_directories(kelvo_verdano_dev PUBLIC ${CMAKE_CURRENT_LIST_DIR})
kelvo_tool(verdano_dev SOURCES ${CMAKE_CURRENT_LIST_DIR}/verdano_dev.cc DEPS kelvo_verdano_dev)
