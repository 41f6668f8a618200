#!/bin/sh
# Leafdoor behind socat, one door per caller, without a super-server:
#   sh socat.sh            (listens on port 2323)
# `nofork` hands the door the TCP connection itself as standard input and
# output, so it speaks telnet; without it socat would put a local socket
# pair between them and the door would take the line as raw.
exec socat TCP-LISTEN:2323,reuseaddr,fork EXEC:"/usr/bin/leafdoor -w/bbs/doors/mags -cAUTO -h0 -t60",nofork
