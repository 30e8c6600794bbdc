# Readings must be the same bit for bit on every machine and with every -march:
# a fused multiply-add rounds once where the code rounds twice, so no target
# may contract a * b + c into one instruction.
add_compile_options(-ffp-contract=off)
