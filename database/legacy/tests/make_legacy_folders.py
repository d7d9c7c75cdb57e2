#!/usr/bin/python3
# Placeholder replaced below.
