# A coded results folder laid back onto a recording, as the encoder opens a coded trial.
penvora_fuzz_target(fuzz_saved_coding fuzz_saved_coding.cpp)
target_link_libraries(fuzz_saved_coding PRIVATE encoder_core)
