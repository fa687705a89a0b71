"""url-option-parse on a Dask cluster: the records of url-option-parse
--json over log files, cut into blocks that the cluster's workers check
side by side (command.py), each block checked by the tool itself
(tasks.py)."""
