# lensrail_device(TARGET TOOL): builds the device tool bridge into TARGET,
# with command lines that run TOOL. The bar for the camera refuses a tool
# path that is not plain (lensrail/CMakeLists.txt); a bar or a test built
# against the simulator of a checkout whose path holds blanks gets the path
# quoted for the shell instead.
# (A cache entry, so that the function sees it from any folder.)
set(LENSRAIL_DEVICE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../lensrail/device.cpp CACHE INTERNAL
    "The device tool bridge")

function(lensrail_device target tool)
  set(word "${tool}")
  if(word MATCHES "[^A-Za-z0-9_./+,:@%=-]")
    string(REPLACE "'" "'\\''" word "${word}")
    set(word "'${word}'")
  endif()
  # A C string literal of the shell word.
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "\"" "\\\"" word "${word}")
  target_sources(${target} PRIVATE ${LENSRAIL_DEVICE_SOURCE})
  target_compile_definitions(${target} PRIVATE "LENSRAIL_DEVICE_TOOL=\"${word}\"")
endfunction()
