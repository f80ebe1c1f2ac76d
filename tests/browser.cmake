# Browser tests: the two pages in Debian's Chromium (driven by playwright-core
# from npm) against the real service, the development back office and a
# generated demo library. One CTest test; its screenshots are kept in
# <build>/browser-bilder. Skipped (77) without node or Chromium.
if(KELVO_TESTS)
  add_test(NAME browser_seiten COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/browser/run.sh)
  set_tests_properties(browser_seiten PROPERTIES
    LABELS browser
    TIMEOUT 600
    SKIP_RETURN_CODE 77
    RUN_SERIAL TRUE
    ENVIRONMENT "KELVO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KELVO_BILDER_DIR=${CMAKE_BINARY_DIR}/browser-bilder")
endif()
