# Runs edje_cc (EDJE_CC) on SOURCE into OUTPUT and passes on what it says,
# less the one warning that the theme has no efl_version line: it has none
# on purpose (camscript.edc says why), so the line says nothing to a user.
execute_process(
  COMMAND ${EDJE_CC} -fastdecomp ${SOURCE} ${OUTPUT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
string(REGEX REPLACE "edje_cc: Warning\\. This EDC file was designed for EFL [^\n]*\n?" ""
  said "${said}")
string(STRIP "${said}" said)
if(said)
  message("${said}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "edje_cc failed on ${SOURCE}")
endif()
