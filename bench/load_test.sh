#!/bin/sh
# Kept for old habits: the load run now lives in bench/load/ (mixed reads and writes on a seeded
# engine, with its memory before, at peak and after). See bench/README.md, "Load".
# Usage: bench/load_test.sh <path to hr-payroll-system> [seconds] [connections] [employees]
exec sh "$(dirname "$0")/load/run.sh" "$@"
