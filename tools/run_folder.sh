# Sourced by the tools that run pellimor on a folder of their own (the demo,
# the benchmarks, the phase scan): writes RUN/install/Orvanta_configuration.ini
# from the installed template, its folders pointing into RUN and at the
# tree's resources.
#
#   write_run_configuration ROOT RUN
write_run_configuration() {
  local root="$1" run="$2" line
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line//@RESOURCES_DIR@/"$root/resources"}"
    line="${line//@WORKING_DIR@/"$run/work"}"
    line="${line//@INSTALL_DIR@/"$run/install"}"
    printf '%s\n' "$line"
  done <"$root/resources/Orvanta_configuration.ini.template" >"$run/install/Orvanta_configuration.ini"
}
