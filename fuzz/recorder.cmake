# Recorder readers: targets files (CSV and .xlsx from memory, .xls through
# the helper process), the helper's answer, the raw session folder, the
# reading step of the turned rewrite, the session record and the trial timing
# table.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
penvora_fuzz_target(fuzz_targets_file fuzz_targets_file.cpp)
target_link_libraries(fuzz_targets_file PRIVATE recorder_core PkgConfig::FUZZ_LIBZIP)
penvora_fuzz_target(fuzz_xls fuzz_xls.cpp)
target_link_libraries(fuzz_xls PRIVATE recorder_core)
target_compile_definitions(fuzz_xls PRIVATE PENVORA_XLS_READER="$<TARGET_FILE:penvora-xls-reader>")
add_dependencies(fuzz_xls penvora-xls-reader)
penvora_fuzz_target(fuzz_xls_stream fuzz_xls_stream.cpp)
target_link_libraries(fuzz_xls_stream PRIVATE recorder_core)
penvora_fuzz_target(fuzz_raw_folder fuzz_raw_folder.cpp)
target_link_libraries(fuzz_raw_folder PRIVATE recorder_core)
penvora_fuzz_target(fuzz_turned_rows fuzz_turned_rows.cpp)
target_link_libraries(fuzz_turned_rows PRIVATE recorder_core)
penvora_fuzz_target(fuzz_session_record fuzz_session_record.cpp)
target_link_libraries(fuzz_session_record PRIVATE recorder_core)
penvora_fuzz_target(fuzz_trial_timing fuzz_trial_timing.cpp)
target_link_libraries(fuzz_trial_timing PRIVATE recorder_core)
