# Sourced by the CI and sanitizer scripts: the CPU time (user + system) of the processes this shell
# has run and waited for, with everything they waited for in turn, in clock ticks, as the kernel
# keeps it (/proc/PID/stat). A stage's figure is the difference before and after it.

children_cpu_ticks() {
    local fields
    read -r -a fields < "/proc/$$/stat"
    # The shell's name (field 2) holds no space: cutime and cstime are the 16th and 17th fields.
    echo $((fields[15] + fields[16]))
}

ticks_as_seconds() { # clock ticks
    echo $(($1 / $(getconf CLK_TCK)))
}
