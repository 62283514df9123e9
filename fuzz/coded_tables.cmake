# Rewriting and rebuilding the tables of a coded results folder.
penvora_fuzz_target(fuzz_coded_tables fuzz_coded_tables.cpp)
target_link_libraries(fuzz_coded_tables PRIVATE encoder_core)
