"""Stand-ins for the services the modules talk to (test and demo use only)."""
