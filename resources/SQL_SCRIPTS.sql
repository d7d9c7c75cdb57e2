-- Schema script of the journal database: named procedures, each opened by a header line.
-- Bodies run as one multi-statement script on the caller's connection, inside the caller's
-- transaction. Texts are stored as Windows-1251 bytes (this file is converted when embedded).

### PROCEDURE schema_create 
-- The current schema, version 3303.
CREATE TABLE actions (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO actions (id, name) VALUES (1, 'Составлен акт');
INSERT INTO actions (id, name) VALUES (2, 'Составлен акт, автомобиль отпущен');
INSERT INTO actions (id, name) VALUES (3, 'Составлен акт, автомобиль задержан до устранения нарушения');
CREATE TABLE assistant (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE brand (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  gabarit_width INTEGER, gabarit_height INTEGER, gabarit_length INTEGER, hidden INTEGER);
CREATE TABLE cargo_kind (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO cargo_kind (id, name) VALUES (1, 'делимый');
INSERT INTO cargo_kind (id, name) VALUES (2, 'неделимый');
INSERT INTO cargo_kind (id, name) VALUES (3, 'спецавтотранспорт');
CREATE TABLE condition (id INTEGER PRIMARY KEY, scales INTEGER, scales1 INTEGER, scales2 INTEGER, location INTEGER);
CREATE TABLE contractor (id INTEGER PRIMARY KEY, hidden INTEGER, person INTEGER, name TEXT, address TEXT, phone TEXT,
  inn TEXT, country INTEGER, region INTEGER, comments TEXT);
CREATE TABLE country (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE driver (id INTEGER PRIMARY KEY, hidden INTEGER, birthday TEXT, address TEXT, name TEXT, license TEXT,
  passport TEXT, phone TEXT, job TEXT);
CREATE TABLE journal (id INTEGER PRIMARY KEY, vtype TEXT, type INTEGER, time_stamp TEXT, automobile_id INTEGER,
  trailer_id INTEGER, session_id INTEGER, route_id INTEGER, actions_id INTEGER, hitch INTEGER, axle_count INTEGER,
  violation_id INTEGER, violation_score INTEGER, direction TEXT, owner_id INTEGER, bridge INTEGER,
  condition_id INTEGER, freighter_id INTEGER, driver_id INTEGER, assistant_id INTEGER, assistant2_id INTEGER,
  law_id INTEGER, respondent INTEGER, compensation REAL, trans_area_id INTEGER, consignee_id INTEGER,
  cargo_id INTEGER, script_id INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER,
  gabarit_height INTEGER, gabarit_length INTEGER, measurement_id INTEGER, measurement1_id INTEGER,
  measurement2_id INTEGER, photo1_id INTEGER, photo2_id INTEGER, permit_in JSON, permit_out JSON,
  calculations JSON, docs JSON);
CREATE TABLE journal_variable (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE law (id INTEGER PRIMARY KEY, name TEXT, section TEXT, part INTEGER, hint TEXT);
INSERT INTO law (id, name, section, part, hint) VALUES (1, 'КоАП РФ 12.21.1 ч.1', '12.21.1', 1, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (2, 'КоАП РФ 12.21.1 ч.2', '12.21.1', 2, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (3, 'КоАП РФ 12.21.1 ч.3', '12.21.1', 3, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (4, 'КоАП РФ 12.21.1 ч.4', '12.21.1', 4, '-');
CREATE TABLE location (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE measurement (id INTEGER PRIMARY KEY, time_stamp TEXT, type INTEGER, total_weight INTEGER,
  total_error INTEGER, speed REAL, axle_time JSON, axle_weight JSON, axle_spacing JSON, axle_before_time JSON,
  axle_scales_time JSON, axle_error JSON);
CREATE TABLE photo (id INTEGER PRIMARY KEY, time_stamp TEXT, code INTEGER, image JPEG);
CREATE TABLE region (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE roadnorm (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE route (id INTEGER PRIMARY KEY, km INTEGER, name TEXT, parts JSON, objects JSON, hidden INTEGER);
CREATE TABLE scales (id INTEGER PRIMARY KEY, name TEXT, sn TEXT, calibr_date TEXT, calibr_certif TEXT, hidden INTEGER);
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, date_stamp TEXT, name TEXT, signed INTEGER, script TEXT);
CREATE TABLE script_method (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE settings (rlk_code TEXT);
INSERT INTO settings (rlk_code) VALUES ('');
CREATE TABLE session (id INTEGER PRIMARY KEY, begin_time TEXT, end_time TEXT, user_id INTEGER, hash TEXT,
  random INTEGER, end_cause INTEGER, time_total TEXT, time_scales TEXT, time_scales_dyn TEXT, time_scales_stat TEXT,
  cnt_axle_cancel INTEGER, cnt_break INTEGER, cnt_crash INTEGER, cnt_measurement INTEGER, cnt_axle INTEGER,
  cnt_scales_conn INTEGER);
CREATE TABLE slog (id INTEGER PRIMARY KEY, event_id INTEGER, time_stamp TEXT, session_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT);
CREATE TABLE slog_event (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO slog_event (id, name) VALUES (1, 'смена открыта');
INSERT INTO slog_event (id, name) VALUES (2, 'смена закрыта');
INSERT INTO slog_event (id, name) VALUES (3, 'подключение к весам');
INSERT INTO slog_event (id, name) VALUES (4, 'отключение от весов');
INSERT INTO slog_event (id, name) VALUES (5, 'потеря связи с весами');
INSERT INTO slog_event (id, name) VALUES (6, 'восстановление связи с весами');
INSERT INTO slog_event (id, name) VALUES (7, 'переход в режим измерений в движении');
INSERT INTO slog_event (id, name) VALUES (8, 'переход в статический режим измерений');
INSERT INTO slog_event (id, name) VALUES (9, 'переход в режим статического домера');
INSERT INTO slog_event (id, name) VALUES (10, 'зафиксирована ось');
INSERT INTO slog_event (id, name) VALUES (11, 'зафиксирована ось в движении');
INSERT INTO slog_event (id, name) VALUES (12, 'зафиксирована ось в статике');
INSERT INTO slog_event (id, name) VALUES (13, 'зафиксирована ось в режиме статического домера');
INSERT INTO slog_event (id, name) VALUES (14, 'зафиксирована ось в статике автоматически');
INSERT INTO slog_event (id, name) VALUES (15, 'сброшено показание завеса');
INSERT INTO slog_event (id, name) VALUES (16, 'измерение сохранено в БД');
INSERT INTO slog_event (id, name) VALUES (17, 'измерение удалено из БД');
INSERT INTO slog_event (id, name) VALUES (18, 'печать документа');
CREATE TABLE trans_area (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO trans_area (id, name) VALUES (1, 'местная');
INSERT INTO trans_area (id, name) VALUES (2, 'межрегиональная');
INSERT INTO trans_area (id, name) VALUES (3, 'международная');
CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT, role_id INTEGER, hash TEXT);
INSERT INTO user (id, name, role_id, hash) VALUES (1, 'Admin', 0, '5e19f0c4a7b62d93e0f18c5b4a27d6e3');
CREATE TABLE user_role (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO user_role (id, name) VALUES (0, 'Администратор');
INSERT INTO user_role (id, name) VALUES (1, 'Оператор');
INSERT INTO user_role (id, name) VALUES (2, 'Эксперт');
CREATE TABLE vehicle (id INTEGER PRIMARY KEY, model_id INTEGER, reg_number TEXT, ext_number TEXT, hidden INTEGER);
CREATE TABLE vehicle_class (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO vehicle_class (id, name) VALUES (100, 'автомобиль');
INSERT INTO vehicle_class (id, name) VALUES (101, 'автомобиль');
INSERT INTO vehicle_class (id, name) VALUES (102, 'седельный тягач');
INSERT INTO vehicle_class (id, name) VALUES (200, 'прицеп');
INSERT INTO vehicle_class (id, name) VALUES (201, 'прицеп');
INSERT INTO vehicle_class (id, name) VALUES (202, 'роспуск');
INSERT INTO vehicle_class (id, name) VALUES (300, 'полуприцеп');
CREATE TABLE vehicle_model (id INTEGER PRIMARY KEY, modify_date TEXT, vin TEXT, vtype TEXT, axle_count INTEGER,
  weight INTEGER, before1995 INTEGER, container INTEGER, name TEXT, class_id INTEGER, special_length INTEGER,
  special_mass1 INTEGER, special_mass2 INTEGER, print_label TEXT, brand TEXT, author TEXT, curb_weight INTEGER,
  axles JSON, axle_groups JSON, spacing JSON, hidden INTEGER);
CREATE TABLE version (n INTEGER);
INSERT INTO version (n) VALUES (3303);
CREATE TABLE violation (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO violation (id, name) VALUES (1, 'Превышение осевой нагрузки');
INSERT INTO violation (id, name) VALUES (2, 'Превышение общей массы');
INSERT INTO violation (id, name) VALUES (3, 'Превышение общей массы и осевой нагрузки');
CREATE INDEX journal_index ON journal (time_stamp);

### PROCEDURE create_patterns 
-- The vehicle detector's pattern database.
CREATE TABLE patterns (n INTEGER, vtype TEXT, w1 INTEGER, w2 INTEGER, w3 INTEGER, w4 INTEGER, w5 INTEGER,
  w6 INTEGER, w7 INTEGER, w8 INTEGER, w9 INTEGER, l1 INTEGER, l2 INTEGER, l3 INTEGER, l4 INTEGER, l5 INTEGER,
  l6 INTEGER, l7 INTEGER, l8 INTEGER);

### PROCEDURE schema_create_3300 
-- The older schema, version 3300, as the DBF conversion fills it and the upgrade reads it.
CREATE TABLE actions (acts_id INTEGER PRIMARY KEY, acts_name TEXT);
INSERT INTO actions (acts_id, acts_name) VALUES (1, 'Составлен акт');
INSERT INTO actions (acts_id, acts_name) VALUES (2, 'Составлен акт, автомобиль отпущен');
INSERT INTO actions (acts_id, acts_name) VALUES (3, 'Составлен акт, автомобиль задержан до устранения нарушения');
CREATE TABLE assistants (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE axes (id INTEGER PRIMARY KEY, measurement_id INTEGER, n INTEGER, date_stamp TEXT, time_stamp TEXT,
  weight INTEGER, spacing INTEGER, before_tm INTEGER, scales_tm INTEGER, error INTEGER);
CREATE TABLE brand (brand_id INTEGER PRIMARY KEY, brand_name TEXT);
CREATE TABLE calc (j_id INTEGER, roadnorm INTEGER, code INTEGER, norm INTEGER, over INTEGER, tariff REAL, cost REAL);
CREATE TABLE calcdata (j_id INTEGER, code INTEGER, weight INTEGER, len INTEGER, error INTEGER);
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  g_width INTEGER, g_height INTEGER, g_length INTEGER, hidden INTEGER);
CREATE TABLE cargo_kind (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO cargo_kind (id, name) VALUES (1, 'делимый');
INSERT INTO cargo_kind (id, name) VALUES (2, 'неделимый');
INSERT INTO cargo_kind (id, name) VALUES (3, 'спецавтотранспорт');
CREATE TABLE condition (id INTEGER PRIMARY KEY, scales INTEGER, scales1 INTEGER, scales2 INTEGER, location INTEGER);
CREATE TABLE countries (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE doc (j_id INTEGER, type INTEGER, sn TEXT, issue_date TEXT, payment REAL, printed INTEGER);
CREATE TABLE drivers (id INTEGER PRIMARY KEY, birthday TEXT, address TEXT, name TEXT, license TEXT, passport TEXT,
  hidden INTEGER);
CREATE TABLE journal (j_id INTEGER PRIMARY KEY, j_vtype TEXT, j_type INTEGER, j_time TEXT, j_date TEXT,
  j_atc INTEGER, j_trailer INTEGER, j_shift INTEGER, j_route INTEGER, j_action INTEGER, j_hitch INTEGER,
  j_axis INTEGER, j_nar INTEGER, j_direct TEXT, owner_id INTEGER, bridge INTEGER, roadtype INTEGER,
  condition INTEGER, freighter INTEGER, driver INTEGER, assistant INTEGER, assistant2 INTEGER, law INTEGER,
  respondent INTEGER, j_sum REAL, trans_area INTEGER, consignee INTEGER, cargo INTEGER, script_id INTEGER,
  script_opt INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER, gabarit_height INTEGER,
  gabarit_length INTEGER, measurement_id INTEGER);
CREATE TABLE j_ext_1 (j_id INTEGER, code INTEGER, data REAL);
CREATE TABLE j_ext_name (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE laws (id INTEGER PRIMARY KEY, name TEXT, section TEXT, part INTEGER, hint TEXT);
INSERT INTO laws (id, name, section, part, hint) VALUES (1, 'КоАП РФ 12.21.1 ч.1', '12.21.1', 1, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (2, 'КоАП РФ 12.21.1 ч.2', '12.21.1', 2, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (3, 'КоАП РФ 12.21.1 ч.3', '12.21.1', 3, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (4, 'КоАП РФ 12.21.1 ч.4', '12.21.1', 4, '-');
CREATE TABLE locations (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE marka (mrk_id INTEGER PRIMARY KEY, mrk_modify TEXT, mrk_vin TEXT, mrk_vtype TEXT, mrk_axis INTEGER,
  mrk_ax1 INTEGER, mrk_ax2 INTEGER, mrk_ax3 INTEGER, mrk_ax4 INTEGER, mrk_ax5 INTEGER, mrk_ax6 INTEGER,
  mrk_len12 INTEGER, mrk_len23 INTEGER, mrk_len34 INTEGER, mrk_len45 INTEGER, mrk_len56 INTEGER,
  mrk_weight INTEGER, mrk_tw1 INTEGER, mrk_tw2 INTEGER, mrk_tw3 INTEGER, mrk_tw4 INTEGER, mrk_tw5 INTEGER,
  mrk_tw6 INTEGER, mrk_b1995 INTEGER, mrk_cont INTEGER, mrk_model TEXT, mrk_class INTEGER, spcl_len INTEGER,
  bogie1 INTEGER, bogie2 INTEGER, bogie3 INTEGER, bogie1_lim INTEGER, bogie2_lim INTEGER, bogie3_lim INTEGER,
  spcl_mass1 INTEGER, spcl_mass2 INTEGER, printlabel TEXT, brand TEXT, author TEXT, curb_wt INTEGER,
  air_susp1 INTEGER, air_susp2 INTEGER, air_susp3 INTEGER, air_susp4 INTEGER, air_susp5 INTEGER,
  air_susp6 INTEGER, hidden INTEGER);
CREATE TABLE measurement (id INTEGER PRIMARY KEY, journal_id INTEGER, time_stamp TEXT, type INTEGER,
  total_weight INTEGER, total_error INTEGER, speed REAL);
CREATE TABLE nars (nars_id INTEGER PRIMARY KEY, nars_name TEXT);
INSERT INTO nars (nars_id, nars_name) VALUES (1, 'Превышение осевой нагрузки');
INSERT INTO nars (nars_id, nars_name) VALUES (2, 'Превышение общей массы');
INSERT INTO nars (nars_id, nars_name) VALUES (3, 'Превышение общей и осевой массы');
CREATE TABLE owners (id INTEGER PRIMARY KEY, hidden INTEGER, person INTEGER, name TEXT, address TEXT, phone TEXT,
  inn TEXT, country INTEGER, region INTEGER, comments TEXT);
CREATE TABLE permit (p_recid INTEGER, p_organ TEXT, p_begin TEXT, p_end TEXT, p_no INTEGER, p_code TEXT,
  ax1 INTEGER, ax2 INTEGER, ax3 INTEGER, ax4 INTEGER, ax5 INTEGER, ax6 INTEGER, ax7 INTEGER, ax8 INTEGER,
  ax9 INTEGER, p_full INTEGER, type INTEGER, kind INTEGER, trip_num INTEGER, a_curb_wt INTEGER, t_curb_wt INTEGER,
  issue_date TEXT);
CREATE TABLE photo (j_id INTEGER, time_stamp TEXT, code INTEGER, image JPEG);
CREATE TABLE regions (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE rights (right_id INTEGER PRIMARY KEY, right_name TEXT);
INSERT INTO rights (right_id, right_name) VALUES (0, 'Администратор');
INSERT INTO rights (right_id, right_name) VALUES (1, 'Оператор');
INSERT INTO rights (right_id, right_name) VALUES (2, 'Эксперт');
CREATE TABLE route (route_id INTEGER PRIMARY KEY, route_len INTEGER, route_name TEXT, hidden INTEGER);
CREATE TABLE route_obj (id INTEGER, type INTEGER, param1 REAL, param2 REAL);
CREATE TABLE route_part (id INTEGER, roadnorm INTEGER, km INTEGER, season INTEGER);
CREATE TABLE scales (id INTEGER, sn TEXT, datestamp TEXT, certif TEXT, hidden INTEGER);
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, datestamp TEXT, name TEXT, signed INTEGER);
CREATE TABLE script_method (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE script_option (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE settings (rlk_code TEXT);
INSERT INTO settings (rlk_code) VALUES ('');
CREATE TABLE shift (s_id INTEGER, s_begdate TEXT, s_enddate TEXT, s_begtime TEXT, s_endtime TEXT, s_oper INTEGER,
  hash TEXT, random INTEGER, end_cause INTEGER, integrity INTEGER, tm TEXT, tm_scl TEXT, tm_scl_d TEXT,
  tm_scl_s TEXT, n_ax_res INTEGER, n_s_break INTEGER, n_abn_term INTEGER, n_measure INTEGER, n_axis INTEGER,
  n_scl_conn INTEGER);
CREATE TABLE slog (id INTEGER PRIMARY KEY, event INTEGER, time_stamp TEXT, shift_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT, integrity INTEGER);
CREATE TABLE slog_events (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO slog_events (id, name) VALUES (1, 'смена открыта');
INSERT INTO slog_events (id, name) VALUES (2, 'смена закрыта');
INSERT INTO slog_events (id, name) VALUES (3, 'подключение к весам');
INSERT INTO slog_events (id, name) VALUES (4, 'отключение от весов');
INSERT INTO slog_events (id, name) VALUES (5, 'потеря связи с весами');
INSERT INTO slog_events (id, name) VALUES (6, 'восстановление связи с весами');
INSERT INTO slog_events (id, name) VALUES (7, 'переход в режим измерений в движении');
INSERT INTO slog_events (id, name) VALUES (8, 'переход в статический режим измерений');
INSERT INTO slog_events (id, name) VALUES (9, 'переход в режим статического домера');
INSERT INTO slog_events (id, name) VALUES (10, 'зафиксирована ось');
INSERT INTO slog_events (id, name) VALUES (11, 'зафиксирована ось в движении');
INSERT INTO slog_events (id, name) VALUES (12, 'зафиксирована ось в статике');
INSERT INTO slog_events (id, name) VALUES (13, 'зафиксирована ось в режиме статического домера');
INSERT INTO slog_events (id, name) VALUES (14, 'зафиксирована ось в статике автоматически');
INSERT INTO slog_events (id, name) VALUES (15, 'сброшено показание завеса');
INSERT INTO slog_events (id, name) VALUES (16, 'измерение сохранено в БД');
INSERT INTO slog_events (id, name) VALUES (17, 'измерение удалено из БД');
INSERT INTO slog_events (id, name) VALUES (18, 'печать документа');
CREATE TABLE tc (tc_id INTEGER PRIMARY KEY, tc_marka INTEGER, tc_number TEXT, tc_ext_no TEXT, hidden INTEGER);
CREATE TABLE trans_areas (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO trans_areas (id, name) VALUES (1, 'местная');
INSERT INTO trans_areas (id, name) VALUES (2, 'межрегиональная');
INSERT INTO trans_areas (id, name) VALUES (3, 'международная');
CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, rights INTEGER, hash TEXT);
INSERT INTO users (id, name, rights, hash) VALUES (1, 'Admin', 0, '5e19f0c4a7b62d93e0f18c5b4a27d6e3');
CREATE TABLE version (n INTEGER);
INSERT INTO version (n) VALUES (3300);
CREATE TABLE vhcl_class (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO vhcl_class (id, name) VALUES (100, 'автомобиль');
INSERT INTO vhcl_class (id, name) VALUES (101, 'автомобиль');
INSERT INTO vhcl_class (id, name) VALUES (102, 'седельный тягач');
INSERT INTO vhcl_class (id, name) VALUES (200, 'прицеп');
INSERT INTO vhcl_class (id, name) VALUES (201, 'прицеп');
INSERT INTO vhcl_class (id, name) VALUES (202, 'роспуск');
INSERT INTO vhcl_class (id, name) VALUES (300, 'полуприцеп');
CREATE INDEX axes_index ON axes (measurement_id);
CREATE INDEX calc_index ON calc (j_id);
CREATE INDEX calcdata_index ON calcdata (j_id);
CREATE INDEX photo_index ON photo (j_id);

### PROCEDURE schema_update_3301 
UPDATE nars SET nars_name = 'Превышение общей массы и осевой нагрузки' WHERE nars_id = 3;
ALTER TABLE drivers ADD COLUMN phone TEXT;
ALTER TABLE drivers ADD COLUMN job TEXT;

### PROCEDURE schema_update_3302 
ALTER TABLE route_part ADD COLUMN name TEXT;

### PROCEDURE schema_update_3303_step_1 
-- Renames and rebuilds toward 3303. The detail tables journal_old, marka, measurement_old,
-- photo_old, route_part and route_obj stay for the conversions in code and step 2.
ALTER TABLE actions RENAME TO actions_old;
CREATE TABLE actions (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO actions (id, name) SELECT acts_id, acts_name FROM actions_old;
DROP TABLE actions_old;

ALTER TABLE assistants RENAME TO assistant;

ALTER TABLE brand RENAME TO brand_old;
CREATE TABLE brand (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO brand (id, name) SELECT brand_id, brand_name FROM brand_old;
DROP TABLE brand_old;

ALTER TABLE cargo RENAME TO cargo_old;
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  gabarit_width INTEGER, gabarit_height INTEGER, gabarit_length INTEGER, hidden INTEGER);
INSERT INTO cargo (id, name, kind, category, weight, gabarit_width, gabarit_height, gabarit_length, hidden)
  SELECT id, name, kind, category, weight, g_width, g_height, g_length, hidden FROM cargo_old;
DROP TABLE cargo_old;

ALTER TABLE countries RENAME TO country;
ALTER TABLE drivers RENAME TO driver;

ALTER TABLE journal RENAME TO journal_old;
CREATE TABLE journal (id INTEGER PRIMARY KEY, vtype TEXT, type INTEGER, time_stamp TEXT, automobile_id INTEGER,
  trailer_id INTEGER, session_id INTEGER, route_id INTEGER, actions_id INTEGER, hitch INTEGER, axle_count INTEGER,
  violation_id INTEGER, violation_score INTEGER, direction TEXT, owner_id INTEGER, bridge INTEGER,
  condition_id INTEGER, freighter_id INTEGER, driver_id INTEGER, assistant_id INTEGER, assistant2_id INTEGER,
  law_id INTEGER, respondent INTEGER, compensation REAL, trans_area_id INTEGER, consignee_id INTEGER,
  cargo_id INTEGER, script_id INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER,
  gabarit_height INTEGER, gabarit_length INTEGER, measurement_id INTEGER, measurement1_id INTEGER,
  measurement2_id INTEGER, photo1_id INTEGER, photo2_id INTEGER, permit_in JSON, permit_out JSON,
  calculations JSON, docs JSON);
CREATE INDEX journal_index ON journal (time_stamp);
INSERT INTO journal (id, vtype, type, time_stamp, automobile_id, trailer_id, session_id, route_id, actions_id,
    hitch, axle_count, violation_id, direction, owner_id, bridge, condition_id, freighter_id, driver_id,
    assistant_id, assistant2_id, law_id, respondent, compensation, trans_area_id, consignee_id, cargo_id,
    script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id)
  SELECT j_id, j_vtype, j_type, j_date || ' ' || j_time, j_atc, j_trailer, j_shift, j_route, j_action,
    j_hitch, j_axis, j_nar, j_direct, owner_id, bridge, condition, freighter, driver,
    assistant, assistant2, law, respondent, j_sum, trans_area, consignee, cargo,
    script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id
  FROM journal_old;

ALTER TABLE laws RENAME TO law;
ALTER TABLE locations RENAME TO location;

CREATE TABLE vehicle_model (id INTEGER PRIMARY KEY, modify_date TEXT, vin TEXT, vtype TEXT, axle_count INTEGER,
  weight INTEGER, before1995 INTEGER, container INTEGER, name TEXT, class_id INTEGER, special_length INTEGER,
  special_mass1 INTEGER, special_mass2 INTEGER, print_label TEXT, brand TEXT, author TEXT, curb_weight INTEGER,
  axles JSON, axle_groups JSON, spacing JSON, hidden INTEGER);
INSERT INTO vehicle_model (id, modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id,
    special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, hidden)
  SELECT mrk_id, mrk_modify, mrk_vin, mrk_vtype, mrk_axis, mrk_weight, mrk_b1995, mrk_cont, mrk_model, mrk_class,
    spcl_len, spcl_mass1, spcl_mass2, printlabel, brand, author, curb_wt, hidden
  FROM marka;

ALTER TABLE measurement RENAME TO measurement_old;
CREATE TABLE measurement (id INTEGER PRIMARY KEY, time_stamp TEXT, type INTEGER, total_weight INTEGER,
  total_error INTEGER, speed REAL, axle_time JSON, axle_weight JSON, axle_spacing JSON, axle_before_time JSON,
  axle_scales_time JSON, axle_error JSON);
INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed)
  SELECT id, time_stamp, type, total_weight, total_error, speed FROM measurement_old;

CREATE TABLE violation (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO violation (id, name) SELECT nars_id, nars_name FROM nars;
DROP TABLE nars;

ALTER TABLE owners RENAME TO contractor;
ALTER TABLE regions RENAME TO region;

CREATE TABLE user_role (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO user_role (id, name) SELECT right_id, right_name FROM rights;
DROP TABLE rights;

ALTER TABLE route RENAME TO route_old;
CREATE TABLE route (id INTEGER PRIMARY KEY, km INTEGER, name TEXT, parts JSON, objects JSON, hidden INTEGER);
INSERT INTO route (id, km, name, hidden) SELECT route_id, route_len, route_name, hidden FROM route_old;
DROP TABLE route_old;

ALTER TABLE scales RENAME TO scales_old;
CREATE TABLE scales (id INTEGER PRIMARY KEY, name TEXT, sn TEXT, calibr_date TEXT, calibr_certif TEXT, hidden INTEGER);
INSERT INTO scales (id, name, sn, calibr_date, calibr_certif, hidden)
  SELECT id, 'ЗЕБ-3', sn, datestamp, certif, hidden FROM scales_old;
DROP TABLE scales_old;

ALTER TABLE script RENAME TO script_old;
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, date_stamp TEXT, name TEXT, signed INTEGER, script TEXT);
INSERT INTO script (id, hash, date_stamp, name, signed) SELECT id, hash, datestamp, name, signed FROM script_old;
DROP TABLE script_old;
DROP TABLE script_option;

CREATE TABLE session (id INTEGER PRIMARY KEY, begin_time TEXT, end_time TEXT, user_id INTEGER, hash TEXT,
  random INTEGER, end_cause INTEGER, time_total TEXT, time_scales TEXT, time_scales_dyn TEXT, time_scales_stat TEXT,
  cnt_axle_cancel INTEGER, cnt_break INTEGER, cnt_crash INTEGER, cnt_measurement INTEGER, cnt_axle INTEGER,
  cnt_scales_conn INTEGER);
INSERT INTO session (id, begin_time, end_time, user_id, hash, random, end_cause, time_total, time_scales,
    time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement, cnt_axle,
    cnt_scales_conn)
  SELECT s_id, s_begdate || ' ' || s_begtime, s_enddate || ' ' || s_endtime, s_oper, hash, random, end_cause, tm,
    tm_scl, tm_scl_d, tm_scl_s, n_ax_res, n_s_break, n_abn_term, n_measure, n_axis, n_scl_conn
  FROM shift;
DROP TABLE shift;

ALTER TABLE slog RENAME TO slog_old;
CREATE TABLE slog (id INTEGER PRIMARY KEY, event_id INTEGER, time_stamp TEXT, session_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT);
INSERT INTO slog (id, event_id, time_stamp, session_id, user_id, details, hash)
  SELECT id, event, replace(time_stamp, '.', '-'), shift_id, user_id, details, hash FROM slog_old;
DROP TABLE slog_old;

ALTER TABLE slog_events RENAME TO slog_event;

CREATE TABLE vehicle (id INTEGER PRIMARY KEY, model_id INTEGER, reg_number TEXT, ext_number TEXT, hidden INTEGER);
INSERT INTO vehicle (id, model_id, reg_number, ext_number, hidden)
  SELECT tc_id, tc_marka, tc_number, tc_ext_no, hidden FROM tc;
DROP TABLE tc;

ALTER TABLE trans_areas RENAME TO trans_area;

CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT, role_id INTEGER, hash TEXT);
INSERT INTO user (id, name, role_id, hash) SELECT id, name, rights, hash FROM users;
DROP TABLE users;

ALTER TABLE vhcl_class RENAME TO vehicle_class;

-- When scripts gave one method code different names, the script with the highest id wins.
CREATE TABLE roadnorm (code INTEGER PRIMARY KEY, name TEXT);
INSERT OR REPLACE INTO roadnorm (code, name) SELECT code, name FROM script_method ORDER BY script_id;

ALTER TABLE photo RENAME TO photo_old;
CREATE TABLE photo (id INTEGER PRIMARY KEY, time_stamp TEXT, code INTEGER, image JPEG);
INSERT INTO photo (id, time_stamp, code, image) SELECT rowid, time_stamp, code, image FROM photo_old;

CREATE TABLE journal_variable (code INTEGER PRIMARY KEY, name TEXT);

### PROCEDURE schema_update_3303_step_2 
DROP TABLE axes;
DROP TABLE calc;
DROP TABLE calcdata;
DROP TABLE doc;
DROP TABLE journal_old;
DROP TABLE marka;
DROP TABLE permit;
DROP TABLE route_obj;
DROP TABLE route_part;
DROP TABLE j_ext_1;
DROP TABLE j_ext_name;
DROP TABLE measurement_old;
DROP TABLE photo_old;

### PROCEDURE import_model 
-- Dictionary import from another journal database attached as ImportSource: every unhidden
-- source model not already present unhidden here is added under a new id. Empty columns
-- compare equal to empty ones, so importing a copy of this database adds nothing.
CREATE TABLE mem.vehicle_model_selected (id INTEGER);
INSERT INTO mem.vehicle_model_selected (id) SELECT s.id FROM ImportSource.vehicle_model s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.vehicle_model t
    WHERE coalesce(t.hidden, 0) = 0 AND t.modify_date IS s.modify_date AND t.vtype IS s.vtype
      AND t.axle_count IS s.axle_count AND t.name IS s.name AND t.brand IS s.brand AND t.class_id IS s.class_id
      AND t.axles IS s.axles AND t.vin IS s.vin AND t.weight IS s.weight AND t.before1995 IS s.before1995
      AND t.container IS s.container AND t.special_length IS s.special_length
      AND t.special_mass1 IS s.special_mass1 AND t.special_mass2 IS s.special_mass2
      AND t.print_label IS s.print_label AND t.author IS s.author AND t.curb_weight IS s.curb_weight
      AND t.axle_groups IS s.axle_groups AND t.spacing IS s.spacing);
INSERT INTO main.vehicle_model (modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id,
    special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups,
    spacing, hidden)
  SELECT modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id, special_length,
    special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups, spacing, hidden
  FROM ImportSource.vehicle_model WHERE id IN (SELECT id FROM mem.vehicle_model_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.vehicle_model_selected);
DROP TABLE mem.vehicle_model_selected;

### PROCEDURE import_brand 
-- Brands have no hidden flag: every source brand whose name is not here is added.
CREATE TABLE mem.brand_selected (id INTEGER);
INSERT INTO mem.brand_selected (id) SELECT s.id FROM ImportSource.brand s
  WHERE NOT EXISTS (SELECT 1 FROM main.brand t WHERE t.name IS s.name);
INSERT INTO main.brand (name) SELECT name FROM ImportSource.brand
  WHERE id IN (SELECT id FROM mem.brand_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.brand_selected);
DROP TABLE mem.brand_selected;

### PROCEDURE import_scales 
-- A source scales record is taken unless a record of the same serial number calibrated on the
-- same day or later is here; the older records of that serial number are hidden first.
CREATE TABLE mem.tmp_scales (id INTEGER, sn TEXT);
INSERT INTO mem.tmp_scales (id, sn) SELECT s.id, s.sn FROM ImportSource.scales s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.scales t
    WHERE coalesce(t.hidden, 0) = 0 AND t.sn IS s.sn
      AND (t.calibr_date >= s.calibr_date OR (t.calibr_date IS NULL AND s.calibr_date IS NULL)));
UPDATE main.scales SET hidden = 1 WHERE coalesce(hidden, 0) = 0 AND sn IN (SELECT sn FROM mem.tmp_scales);
INSERT INTO main.scales (name, sn, calibr_date, calibr_certif, hidden)
  SELECT name, sn, calibr_date, calibr_certif, 0 FROM ImportSource.scales
  WHERE id IN (SELECT id FROM mem.tmp_scales) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.tmp_scales);
DROP TABLE mem.tmp_scales;

### PROCEDURE import_route 
CREATE TABLE mem.route_selected (id INTEGER);
INSERT INTO mem.route_selected (id) SELECT s.id FROM ImportSource.route s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.route t
    WHERE coalesce(t.hidden, 0) = 0 AND t.name IS s.name AND t.km IS s.km AND t.parts IS s.parts
      AND t.objects IS s.objects);
INSERT INTO main.route (km, name, parts, objects, hidden) SELECT km, name, parts, objects, hidden
  FROM ImportSource.route WHERE id IN (SELECT id FROM mem.route_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.route_selected);
DROP TABLE mem.route_selected;

### PROCEDURE import_contractor 
CREATE TABLE mem.contractor_selected (id INTEGER);
INSERT INTO mem.contractor_selected (id) SELECT s.id FROM ImportSource.contractor s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.contractor t
    WHERE coalesce(t.hidden, 0) = 0 AND t.name IS s.name AND t.person IS s.person AND t.address IS s.address
      AND t.phone IS s.phone AND t.inn IS s.inn AND t.country IS s.country AND t.region IS s.region
      AND t.comments IS s.comments);
INSERT INTO main.contractor (hidden, person, name, address, phone, inn, country, region, comments)
  SELECT hidden, person, name, address, phone, inn, country, region, comments FROM ImportSource.contractor
  WHERE id IN (SELECT id FROM mem.contractor_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.contractor_selected);
DROP TABLE mem.contractor_selected;
