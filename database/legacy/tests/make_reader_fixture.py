#!/usr/bin/python3
# Writes a dBASE III table with python3-dbf (code page 866) for the DBF reader's tests:
#   make_reader_fixture.py <folder>
import datetime
import os
import sys

import dbf

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, 'SAMPLE.DBF')
table = dbf.Table(path, 'name C(20); qty N(8,2); cnt N(12,0); d D; ok L; limit N(5,0)',
                  codepage='cp866', dbf_type='db3')
table.open(dbf.READ_WRITE)
table.append(('Иванов Ёж', 12.5, 4000000000, datetime.date(2012, 3, 15), True, 7))
table.append(('deleted', 1, 1, None, None, 1))
table.append(('  ', None, -5, None, None, None))
with table[1] as record:
    dbf.delete(record)
table.close()
