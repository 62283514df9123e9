# A coded results folder in the middle of a change: its readers, and the writer that finishes it.
penvora_fuzz_target(fuzz_coded_change fuzz_coded_change.cpp)
target_link_libraries(fuzz_coded_change PRIVATE encoder_core)
